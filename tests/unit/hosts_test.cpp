/*
 * Tests where the hosts path comes from, how matching lines are found and reported, and how they
 * are taken out of the file. Most tests write a real file into a TempDir; detectHostsEntry reaches
 * it through DESINSTALADOR_HOSTS, while rewriteHosts is given the path. The fixture dates that
 * file two days back, so an unchanged modification time shows that nothing was written, and it
 * restores the environment afterwards. Hooks force failed writes and a refused replacement, and a
 * last test compares random rewrites with a simple model of its own.
 */
#include "hosts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>

#include "detect/hosts_file.h"
#include "logger.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/system.h"
#include "support.h"
#include "base/text.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kHost = "tavrek-signer.local";

// The variables the hosts path comes from, put back after each test.
class HostsEnv : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"DESINSTALADOR_HOSTS", "SystemRoot"}) saved_.emplace_back(name, getEnv(name));
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            // An empty saved value is put back by unsetting the variable.
            if (value.empty()) unsetEnv(name);
            else setEnv(name, value);
        }
    }

    // A hosts file with the given bytes, dated in the past so that any write
    // shows in its modification time.
    std::string hostsFile(const std::string& content) {
        // The name is the same at each call, so every case of a loop overwrites the file of the
        // one before, and a listing of tmp can be expected to show "hosts" alone.
        const std::string path = tmp / "hosts";
        writeText(path, content);
        fs::last_write_time(fsPath(path), fs::last_write_time(fsPath(path)) - std::chrono::hours(48));
        return path;
    }

    TempDir tmp;
    std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace

// DESINSTALADOR_HOSTS comes first and is taken as it stands, even when relative; an empty one
// counts as unset. Next comes SystemRoot with \System32\drivers\etc\hosts added, and C:\Windows
// takes its place when that is empty or unset too.
TEST_F(HostsEnv, PathFromTheEnvironment) {
    const struct {
        const char* hostsVariable;  // nullptr: unset
        const char* systemRoot;
        const char* expected;
    } cases[] = {
        {"D:\\x\\my hosts", "C:\\WINNT", "D:\\x\\my hosts"},
        {"relative/hosts", nullptr, "relative/hosts"},
        {"", "C:\\WINNT", "C:\\WINNT\\System32\\drivers\\etc\\hosts"},
        {"", "", "C:\\Windows\\System32\\drivers\\etc\\hosts"},
        {nullptr, nullptr, "C:\\Windows\\System32\\drivers\\etc\\hosts"},
    };
    for (const auto& c : cases) {
        for (const auto& [name, value] : {std::pair{"DESINSTALADOR_HOSTS", c.hostsVariable},
                                          std::pair{"SystemRoot", c.systemRoot}}) {
            // An empty string is still a non-null pointer and goes to setEnv; only nullptr unsets
            // the variable.
            if (value) setEnv(name, value);
            else unsetEnv(name);
        }
        EXPECT_EQ(hostsFilePath(), c.expected);
    }
}

// The line feed separates lines and does not end them, so "a\n" gives "a" and an empty line; empty
// content is the exception and gives no line at all. A CR stays on its line, so joining the lines
// with line feeds gives back the same bytes.
TEST(HostsLines, SplitAtEveryLineFeed) {
    using Lines = std::vector<std::string>;
    const auto split = [](std::string_view content) {
        Lines lines;
        forEachHostsLine(content, [&](std::string_view line) { lines.emplace_back(line); });
        return lines;
    };
    EXPECT_EQ(split(""), Lines{});
    EXPECT_EQ(split("a"), Lines{"a"});
    EXPECT_EQ(split("a\n"), (Lines{"a", ""}));
    EXPECT_EQ(split("\n"), (Lines{"", ""}));
    EXPECT_EQ(split("a\r\n\r\nb"), (Lines{"a\r", "\r", "b"}));
}

// Folding reaches beyond ASCII: a capital C with cedilla (C3 87) matches the small one (C3 A7). An
// empty entry has to be skipped because the empty string is found in any text and would match
// every line.
TEST(HostsLines, ContainsAnyFoldIgnoresCaseAndEmptyEntries) {
    EXPECT_TRUE(containsAnyFold("127.0.0.1 TAVREK-SIGNER.LOCAL", {kHost}));
    EXPECT_TRUE(containsAnyFold("127.0.0.1 tavrek-signer.local", {"TAVREK-Signer.Local"}));
    EXPECT_TRUE(containsAnyFold("SERVI\xC3\x87O", {"servi\xC3\xA7o"}));
    EXPECT_FALSE(containsAnyFold("127.0.0.1 localhost", {kHost}));
    EXPECT_FALSE(containsAnyFold("anything", {}));
    EXPECT_FALSE(containsAnyFold("anything", {""}));
    EXPECT_TRUE(containsAnyFold("anything", {"", "thing"}));
}

// Detection and removal over one real file per case. `detail` empty: no
// candidate; `rewritten` absent: the file is left as it was.
TEST_F(HostsEnv, DetectAndRewrite) {
    const std::string X = std::string("127.0.0.1 ") + kHost;
    // Holds the host in the middle of a longer name: matching goes by contained text, not by whole
    // host names.
    const std::string Y = std::string("::1 api.") + kHost + ".example";
    // The rewritten file keeps its kind of ending. A matching line alone with its line feed leaves
    // "\n", while "a\n\n" plus a last matching line leaves "a", the blank line going too because
    // the original had no final line feed. In the detail, matching lines are joined by " | " and
    // lose their trailing CRs, but keep their blanks and tabs.
    const struct {
        const char* name;
        std::string content;
        StringList entries;
        std::string detail;
        // Absent is not the same as an empty string, which stands for a file rewritten to no bytes
        // at all.
        std::optional<std::string> rewritten;
    } cases[] = {
        {"empty file", "", {kHost}, "", std::nullopt},
        {"no matching line", "127.0.0.1 localhost\n::1 localhost", {kHost}, "", std::nullopt},
        {"CR LF file", "a\r\n" + X + "\r\nb\r\n", {kHost}, X, "a\r\nb\r\n"},
        {"two matches, inside a longer name too", X + "\nmid\n" + Y + "\n", {kHost}, X + " | " + Y, "mid\n"},
        {"last line without line feed", "a\n" + X, {kHost}, X, "a"},
        {"blank line before a dropped last line", "a\n\n" + X, {kHost}, X, "a"},
        {"only a matching line and its line feed", X + "\n", {kHost}, X, "\n"},
        {"only a matching line", X, {kHost}, X, ""},
        {"comment line", "# " + X + "\nb\n", {kHost}, "# " + X, "b\n"},
        {"entry in capitals", "127.0.0.1 tavrek-signer.local\n", {"TAVREK-SIGNER.LOCAL"},
         "127.0.0.1 tavrek-signer.local", "\n"},
        {"line in capitals", "a\n127.0.0.1 TAVREK-SIGNER.LOCAL\n", {kHost}, "127.0.0.1 TAVREK-SIGNER.LOCAL", "a\n"},
        {"blanks and tabs survive, other white space stays in the detail", " \t\n  " + X + " \t\r\r\n\t\n",
         {kHost}, "  " + X + " \t", " \t\n\t\n"},
        {"a line that is not ASCII, with the entry in capitals", "\xC3\xA9 127.0.0.1 TAVREK-SIGNER.LOCAL\nb\n",
         {kHost}, "\xC3\xA9 127.0.0.1 TAVREK-SIGNER.LOCAL", "b\n"},
        {"an entry whose lower case is ASCII (Kelvin sign)", "a\n127.0.0.1 k.local\n", {"\xE2\x84\xAA.local"},
         "127.0.0.1 k.local", "a\n"},
        {"kept lines keep every byte", "\xFF\xFE a\r\n" + X + "\n\x01\tb\r", {kHost}, X, "\xFF\xFE a\r\n\x01\tb\r"},
        {"empty entry matches nothing", "a\nb\n", {""}, "", std::nullopt},
        {"empty entry beside a real one", "a\n" + X + "\n", {"", kHost}, X, "a\n"},
        {"no entries", X + "\n", {}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = hostsFile(c.content);
        const auto before = fs::last_write_time(fsPath(path));
        setEnv("DESINSTALADOR_HOSTS", path);
        Config cfg;
        cfg.HostsEntries = c.entries;

        std::vector<Candidate> expected;
        if (!c.detail.empty()) expected.push_back({CandidateKind::Hosts, path, c.detail});
        Logger log(std::nullopt, "", captureOut, captureErr);
        clearCaptured();
        // Detection has to run before the rewrite, which removes the very lines it looks for.
        EXPECT_EQ(detectHostsEntry(cfg, log), expected);
        EXPECT_EQ(capturedErr, "");

        const Result<std::string> s = rewriteHosts(path, c.entries);
        ASSERT_TRUE(s) << s.error().text();
        // Finding nothing to remove is a success with an empty text; the message appears only when
        // the file was written.
        EXPECT_EQ(*s, c.rewritten ? "hosts regravado por substituicao atomica: " + path : "");
        EXPECT_EQ(readText(path), c.rewritten.value_or(c.content));
        if (!c.rewritten) {
            EXPECT_EQ(fs::last_write_time(fsPath(path)), before);
        }
    }
}

// A missing file is silence; one that is there but cannot be read (a folder
// stands for a file held by another program) is a warning with its reason.
TEST_F(HostsEnv, UnreadableFileIsNoCandidateAndARewriteError) {
    Logger log(std::nullopt, "", captureOut, captureErr);
    const std::string missing = tmp / "missing";
    setEnv("DESINSTALADOR_HOSTS", missing);
    Config cfg;
    cfg.HostsEntries = {kHost};
    clearCaptured();
    EXPECT_TRUE(detectHostsEntry(cfg, log).empty());
    EXPECT_EQ(capturedErr, "");
    // The rewrite does not share the silence of detection: a file that is not there is a failure,
    // not a file without matches.
    EXPECT_FALSE(rewriteHosts(missing, {kHost}));
    EXPECT_FALSE(exists(missing)) << "a failed read writes nothing";

    const std::string folder = tmp / "folder";
    makeDirs(folder);
    setEnv("DESINSTALADOR_HOSTS", folder);
    // Emptied again so that the message counted below can come only from the folder.
    clearCaptured();
    EXPECT_TRUE(detectHostsEntry(cfg, log).empty());
    const std::vector<std::string> err = messages(capturedErr);
    ASSERT_EQ(err.size(), 1u) << capturedErr;
    EXPECT_TRUE(err[0].starts_with("[AVISO] nao foi possivel ler o arquivo hosts: ")) << err[0];
    EXPECT_NE(err[0].find(folder), std::string::npos) << err[0];
    // The same log served the missing file, so a count of one also shows that the missing file
    // left no warning.
    EXPECT_EQ(log.Warnings().size(), 1u);
    EXPECT_FALSE(rewriteHosts(folder, {kHost}));
}

namespace {

// Keeps the replacement hooks set for one scope. They are set through a global function, so the
// destructor puts the defaults back even when an ASSERT leaves the test early; otherwise the
// forced failure would reach later writes. Two of these must not be nested, since the end of the
// inner one clears the hooks of the outer.
class ContentHooks {
public:
    explicit ContentHooks(ContentReplaceHooks hooks) { setContentReplaceHooks(hooks); }
    ~ContentHooks() { setContentReplaceHooks({}); }
};

}  // namespace

// A write that fails half-way (a full disk, as the hook makes every write of
// the new content fail after so many bytes), on either road, leaves the file
// byte for byte as it was, and nothing beside it. The in-place road, taken
// when the one-step replacement is refused, says so in its line and leaves
// no copy once it succeeded.
TEST_F(HostsEnv, NeverHalfWritten) {
    std::string content;
    for (int i = 0; i < 2000; ++i) content += "10.0.0." + itoa(i % 250) + " host" + itoa(i) + ".example\r\n";
    const std::string line = std::string("127.0.0.1 ") + kHost + "\r\n";
    // With a matching line at both ends, the result is the content less one line length in front
    // and one behind. Dropping the first line moves every byte after it, so a write cut short in
    // place would show.
    content = line + content + line;
    const std::string expected = content.substr(line.size(), content.size() - 2 * line.size());
    for (const bool refuse : {false, true}) {
        // The writes stop before the first byte, inside the first line (just after "10.0.0.") and
        // near the middle. The new text is only two lines shorter than the old, so the last of
        // these still falls before its end.
        for (const std::size_t after : {std::size_t{0}, std::size_t{7}, content.size() / 2}) {
            SCOPED_TRACE(std::string(refuse ? "in place" : "at once") + ", fails after " + itoa(after));
            const std::string path = hostsFile(content);
            const ContentHooks hooks({after, refuse});
            const Result<std::string> s = rewriteHosts(path, {kHost});
            ASSERT_FALSE(s);
            EXPECT_NE(s.error().text().find(path), std::string::npos) << s.error().text();
            EXPECT_TRUE(readText(path) == content) << "the hosts file changed";
            EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string>{"hosts"});
        }
        SCOPED_TRACE(refuse ? "in place" : "at once");
        const std::string path = hostsFile(content);
        // Natively the new file takes the old one's mode (and owner).
        constexpr auto kMode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
        // This is mode 0640, which differs from the 0644 a new file commonly gets, so a
        // replacement that kept its own default mode would be noticed.
        if (!onWindows()) fs::permissions(fsPath(path), kMode);
        // Without a byte limit every write goes through, and refuse alone chooses the road.
        const ContentHooks hooks({std::nullopt, refuse});
        const Result<std::string> s = rewriteHosts(path, {kHost});
        ASSERT_TRUE(s) << s.error().text();
        EXPECT_TRUE(readText(path) == expected);
        if (!onWindows()) {
            EXPECT_EQ(fs::status(fsPath(path)).permissions(), kMode);
        }
        EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string>{"hosts"});
        if (refuse) {
            // The reason for the refusal stands in the middle of the line and is not fixed here,
            // so only the beginning and the end are compared.
            EXPECT_TRUE(startsWith(*s, "hosts regravado no proprio arquivo, com copia de seguranca apagada ao final "
                                       "(substituicao atomica recusada: "))
                << *s;
            EXPECT_TRUE(endsWith(*s, "): " + path)) << *s;
        } else {
            EXPECT_EQ(*s, "hosts regravado por substituicao atomica: " + path);
        }
    }
}

// For random contents and entries, the rewritten file is the original with
// exactly the lines holding an entry taken out; with no such line it is not
// written at all.
TEST_F(HostsEnv, RewriteTakesOutExactlyTheMatchingLines) {
    // The fixed seed gives the same number sequence at each run, but what the distributions make
    // of it depends on the standard library, so another toolchain may see other cases.
    std::mt19937 rng(20240611);
    // Short pieces let entries arise across neighbours: "b x" needs "B" or "ab", then a blank,
    // then an "x" in either case. The line feed is listed twice, for 2 chances in 14, so that
    // contents have several lines.
    const std::vector<std::string> pieces = {"a", "B", "x", "X", " ", "\t", "\r", "\n", "\n",
                                             "\xC3\xA9", "\xC3\x89", "127.0.0.1 ", "ab", "#"};
    // "zz" cannot be formed from the pieces and so never matches; the empty entry must not match
    // either.
    const std::vector<std::string> entryPool = {"ab", "AB", "x", "\xC3\xA9", "b x", "", "zz"};
    auto pick = [&](const std::vector<std::string>& from) {
        // Both bounds of the distribution are inclusive, hence the size less one.
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
    };
    int rewritten = 0;
    const int rounds = 300;
    for (int round = 0; round < rounds; ++round) {
        std::string content;
        const int n = std::uniform_int_distribution<int>(0, 24)(rng);
        for (int i = 0; i < n; ++i) content += pick(pieces);
        StringList entries;
        const int m = std::uniform_int_distribution<int>(0, 2)(rng);
        for (int i = 0; i < m; ++i) entries.push_back(pick(entryPool));

        // The original as lines, each with its own line feed (the last one
        // may have none); a line goes with its line feed.
        std::string expected;
        bool dropped = false;
        // Each piece runs through its line feed, so content that ends in one leaves no empty last
        // piece, unlike the split of forEachHostsLine.
        for (size_t start = 0; start < content.size();) {
            size_t end = content.find('\n', start);
            end = end == std::string::npos ? content.size() : end + 1;
            const std::string piece = content.substr(start, end - start);
            const std::string text = lower(piece.substr(0, piece.size() - (endsWith(piece, "\n") ? 1 : 0)));
            // Empty entries are ruled out before the search because find gives 0 for them, which
            // would count as a match on every line.
            const bool holds = std::ranges::any_of(
                entries, [&](const std::string& e) { return !e.empty() && text.find(lower(e)) != std::string::npos; });
            if (holds) dropped = true;
            else expected += piece;
            start = end;
        }
        // The file keeps its own ending: with or without a final line feed.
        if (endsWith(content, "\n") && !endsWith(expected, "\n")) expected += '\n';
        // Take "a\n\nx" without "x": the pieces "a\n" and "\n" are kept, and as the original ends
        // without a line feed, both line feeds go and "a" is left.
        if (!endsWith(content, "\n")) {
            while (endsWith(expected, "\n")) expected.pop_back();
        }

        SCOPED_TRACE(::testing::PrintToString(content) + " without " + ::testing::PrintToString(entries));
        const std::string path = hostsFile(content);
        const auto before = fs::last_write_time(fsPath(path));
        ASSERT_TRUE(rewriteHosts(path, entries));
        if (dropped) {
            ++rewritten;
            EXPECT_EQ(readText(path), expected);
        } else {
            EXPECT_EQ(readText(path), content);
            EXPECT_EQ(fs::last_write_time(fsPath(path)), before);
        }
    }
    // The generator must reach both roads.
    EXPECT_GT(rewritten, rounds / 4);
    // For 300 rounds the two bounds ask for 76 to 224 rewritten files, so neither branch above can
    // go nearly unused without the test failing.
    EXPECT_LT(rewritten, rounds * 3 / 4);
}
