/*
 * Checks untrustedPart, trustedObject and readRelied on real paths, mostly under Wine, where the
 * expected answers come from modes and links made on the Unix side. Files are written first, then
 * their modes are set through a shell, and only then are they judged, since the answers depend on
 * those modes. A temporary folder with no Unix path skips the checks that need them.
 */
#include <gtest/gtest.h>

#include "base/paths.h"
#include "platform/files.h"
#include "platform/trust.h"
#include "support.h"
#include "unix_side.h"

// Under Wine a file's owner is the run's own user and its DACL follows the
// Unix mode: 0755 folders are the user's alone, 0777 ones anyone's.
TEST(TrustWindows, WineFoldersFollowTheirUnixMode) {
    TempDir dir;
    if (unixPath(dir.path()).empty()) GTEST_SKIP() << "the modes are set from the Linux side";
    const std::string open = dir / "aberta";
    const std::string closed = dir / "fechada";
    makeDirs(open);
    makeDirs(closed);
    writeText(joinPath({open, "alvos.json"}), "{}");
    writeText(joinPath({closed, "alvos.json"}), "{}");
    // The commands are joined by &&, so a failed first chmod stops the second. The expectations
    // below mean nothing unless both modes are in place.
    ASSERT_TRUE(runUnixShell("chmod 0755 " + shellQuote(unixPath(closed)) + " && chmod 0777 " +
                                 shellQuote(unixPath(open)),
                             dir / "modes-set"));

    EXPECT_EQ(untrustedPart(joinPath({closed, "alvos.json"}), TrustOwnUser::Yes), std::nullopt);
    // This file does not exist: a path about to be created is judged by the folders that lead to
    // it.
    EXPECT_EQ(untrustedPart(joinPath({closed, "novo.log"}), TrustOwnUser::Yes), std::nullopt);
    // The folder is named, not the file asked about, because others could replace whatever it
    // holds.
    EXPECT_EQ(untrustedPart(joinPath({open, "alvos.json"}), TrustOwnUser::Yes), open);
    EXPECT_EQ(untrustedPart(joinPath({open, "novo.log"}), TrustOwnUser::Yes), open);
    EXPECT_TRUE(trustedObject(closed, TrustOwnUser::Yes));
    EXPECT_FALSE(trustedObject(open, TrustOwnUser::Yes));
    // Nothing here is owned by the administration: without the run's own
    // user, the volume root already fails.
    EXPECT_EQ(untrustedPart(joinPath({closed, "alvos.json"}), TrustOwnUser::No), "C:\\");
    EXPECT_FALSE(trustedObject(closed, TrustOwnUser::No));
}

TEST(TrustWindows, LinksSharesAndOddPathsAreNotTrusted) {
    TempDir dir;
    makeDirs(dir / "alvo");
    // A network share, a bare name, a name relative to the current folder of drive C and a device
    // path. None is a plain absolute path on a drive, so each is named whole instead of one of its
    // folders. They need no link and are checked before the skip.
    for (const std::string& path : {std::string("\\\\servidor\\pasta\\alvos.json"), std::string("alvos.json"),
                                   std::string("C:alvos.json"), std::string("\\\\.\\C:\\alvos.json")}) {
        EXPECT_EQ(untrustedPart(path, TrustOwnUser::Yes), path) << path;
    }
    if (unixPath(dir.path()).empty()) GTEST_SKIP() << "links are made from the Linux side";
    UnixLink link(dir / "alvo", dir / "link");
    ASSERT_TRUE(link.made());
    // The target folder holds no alvos.json, yet the answer is the link: it is refused for being a
    // link, whatever lies behind it.
    EXPECT_EQ(untrustedPart(dir / "link\\alvos.json", TrustOwnUser::Yes), dir / "link");
}

// alvos.json is opened once, judged on that handle and read through it: the
// file that passed is the file read, whatever is renamed in and out.
TEST(TrustWindows, AReliedOnFileIsJudgedAndReadThroughOneHandle) {
    TempDir dir;
    if (unixPath(dir.path()).empty()) GTEST_SKIP() << "the modes are set from the Linux side";
    const std::string closed = dir / "fechada";
    const std::string open = dir / "aberta";
    makeDirs(closed);
    makeDirs(open);
    const std::string good = joinPath({closed, "alvos.json"});
    const std::string loose = joinPath({closed, "solta.json"});
    const std::string inOpen = joinPath({open, "alvos.json"});
    for (const std::string& f : {good, loose, inOpen}) writeText(f, "{}");
    ASSERT_TRUE(runUnixShell("chmod 0755 " + shellQuote(unixPath(closed)) + " && chmod 0777 " +
                                 shellQuote(unixPath(open)) + " && chmod 0666 " + shellQuote(unixPath(loose)),
                             dir / "modes-set"));
    // The link points to the file that passes and sits in the closed folder, so its refusal below
    // can only come from its being a link.
    UnixLink link(good, joinPath({closed, "link.json"}));
    ASSERT_TRUE(link.made());
    // 1,048,576 bytes, the 1 MiB that the size error names.
    constexpr std::uint64_t kMax = 1 << 20;

    const Result<std::string> read = readRelied(good, kMax, TrustOwnUser::Yes);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, "{}");
    // An empty `trust` turns off the check of owners and rights, but links and folders are still
    // refused. For a trust failure the text is just the part at fault: the open folder for the
    // file inside it, the file itself when its own mode is 0666.
    const struct {
        const char* what;
        std::string path;
        std::optional<TrustOwnUser> trust;
        const char* code;
        std::string text;
    } refused[] = {
        {"a folder above others may change", inOpen, TrustOwnUser::Yes, "untrustedInput", open},
        {"a file others may write", loose, TrustOwnUser::Yes, "untrustedInput", loose},
        {"a link at its name, trust asked or not", joinPath({closed, "link.json"}), std::nullopt, "linkRefused",
         joinPath({closed, "link.json"}) + " e um link; recusado"},
        {"a folder", closed, std::nullopt, "other", "e uma pasta, nao um arquivo"},
    };
    for (const auto& c : refused) {
        const Result<std::string> r = readRelied(c.path, kMax, c.trust);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().stableCode(), c.code) << c.what;
        EXPECT_EQ(r.error().text(), c.text) << c.what;
    }
    // Without trust asked, a file in an open folder is read as before.
    EXPECT_TRUE(readRelied(inOpen, kMax, std::nullopt));
    // One byte over the limit, 1,048,577 in all. This overwrites the good file, so it has to come
    // after the read that expects its first contents. Trust is not asked for, which leaves the
    // size as the only ground for refusal.
    writeText(good, std::string(kMax + 1, ' '));
    const Result<std::string> big = readRelied(good, kMax, std::nullopt);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().text(), "arquivo grande demais (mais de 1 MiB)");
    // The folder passes the trust check, so a missing file must be reported as not found, not as
    // untrusted input.
    const Result<std::string> missing = readRelied(joinPath({closed, "nada.json"}), kMax, TrustOwnUser::Yes);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(isNotFoundError(missing.error())) << missing.error().text();
}
