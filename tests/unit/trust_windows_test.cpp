#include <gtest/gtest.h>

#include "base/paths.h"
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
    ASSERT_TRUE(runUnixShell("chmod 0755 " + shellQuote(unixPath(closed)) + " && chmod 0777 " +
                                 shellQuote(unixPath(open)),
                             dir / "modes-set"));

    EXPECT_EQ(untrustedPart(joinPath({closed, "alvos.json"}), TrustOwnUser::Yes), std::nullopt);
    EXPECT_EQ(untrustedPart(joinPath({closed, "novo.log"}), TrustOwnUser::Yes), std::nullopt);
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
    for (const std::string& path : {std::string("\\\\servidor\\pasta\\alvos.json"), std::string("alvos.json"),
                                   std::string("C:alvos.json"), std::string("\\\\.\\C:\\alvos.json")}) {
        EXPECT_EQ(untrustedPart(path, TrustOwnUser::Yes), path) << path;
    }
    if (unixPath(dir.path()).empty()) GTEST_SKIP() << "links are made from the Linux side";
    UnixLink link(dir / "alvo", dir / "link");
    ASSERT_TRUE(link.made());
    EXPECT_EQ(untrustedPart(dir / "link\\alvos.json", TrustOwnUser::Yes), dir / "link");
}
