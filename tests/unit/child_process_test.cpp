#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/system.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

std::string folderOf(const std::string& path) { return path.substr(0, path.find_last_of("/\\")); }

class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::string& dir) : old_(fs::current_path()) { fs::current_path(fsPath(dir)); }
    ~ScopedCurrentDir() { fs::current_path(old_); }

private:
    fs::path old_;
};

std::string printed(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& a : args) s += std::to_string(a.size()) + ":" + a + "\n";
    return s;
}

std::string chatterOutput(int blocks) {
    std::string s;
    for (int b = 0; b < blocks; ++b) {
        for (const char stream : {'o', 'e'}) {
            for (int i = 0; i < 1024; ++i) {
                char line[16];
                std::snprintf(line, sizeof line, "%c%06d\n", stream, (b * 1024 + i) % 1000000);
                s += line;
            }
        }
    }
    return s;
}

class RunProcess : public ::testing::Test {
protected:
    ScopedEnv path_{"PATH", folderOf(helperPath("print_args")) + pathListSeparator() + getEnv("PATH")};
};

}  // namespace

// Every argument must reach the child exactly as given: on Windows this is the
// quoting of the command line checked against CommandLineToArgvW.
TEST_F(RunProcess, ArgumentsArriveUnchanged) {
    const std::vector<std::string> args = {
        "",
        "plain",
        "two words",
        "tab\there",
        "say \"hi\"",
        "\"",
        "\\\"",
        "a\\\\\"b",
        "back\\\\",
        "enclosed and trailing\\\\",
        "C:\\Program Files\\Tavrek\\",
        "\\\\server\\share",
        "a\\\\b c",
        "' \xE2\x80\x98quoted\xE2\x80\x99 $HOME %PATH% & | < > ^",
        "Jo\xC3\xA3o",
        "",
    };
    const Result<ProcessOutput> r = runProcess("print_args", args);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->exitCode, 0u);
    EXPECT_EQ(r->output, printed(args));
}

TEST_F(RunProcess, NoArguments) {
    const Result<ProcessOutput> r = runProcess("print_args", {});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->output, "");
}

// More than a pipe buffer on both streams: the reader must keep draining while
// the child runs, and both streams arrive whole, in the order written.
TEST_F(RunProcess, CollectsLargeInterleavedOutputWithoutBlocking) {
    const Result<ProcessOutput> r = runProcess("chatter", {"80", "0"});
    ASSERT_TRUE(r) << r.error().text();
    const std::string expected = chatterOutput(80);
    ASSERT_GT(expected.size(), 1u << 20);
    EXPECT_EQ(r->output.size(), expected.size());
    EXPECT_TRUE(r->output == expected);
}

TEST_F(RunProcess, ExitStatusIsAResult) {
    for (const std::uint32_t code : {0u, 1u, 3u, 128u, 255u}) {
        const Result<ProcessOutput> r = runProcess("chatter", {"0", std::to_string(code)});
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->exitCode, code);
        EXPECT_EQ(r->output, "");
    }
}

TEST_F(RunProcess, MissingProgramIsAnError) {
    const Result<ProcessOutput> r = runProcess("desinstalador-no-such-program", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "executavel nao encontrado no PATH: desinstalador-no-such-program");
}

TEST(FindInPath, FindsTheProgramInAPathFolder) {
    const ScopedEnv path("PATH", folderOf(helperPath("print_args")));
    const Result<std::string> found = findInPath("print_args");
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(*found, helperPath("print_args"));
}

// A planted copy in the current folder must never be started, whatever PATH
// says about "." or empty entries.
TEST(FindInPath, NeverSearchesTheCurrentFolder) {
    const TempDir planted;
    const std::string name = fs::path(fsPath(helperPath("print_args"))).filename().string();
    fs::copy_file(fsPath(helperPath("print_args")), fsPath(planted / name));
    const TempDir empty;
    const ScopedCurrentDir cwd(planted.path());
    const std::string sep = pathListSeparator();
    const ScopedEnv path("PATH", "." + sep + sep + "helpers" + sep + empty.path());

    const Result<std::string> found = findInPath("print_args");
    ASSERT_FALSE(found) << *found;
    EXPECT_EQ(found.error().text(), "executavel nao encontrado no PATH: print_args");
    EXPECT_FALSE(runProcess("print_args", {}));
}

TEST(FindInPath, SkipsFoldersNamedLikeTheProgram) {
    const TempDir decoy;
    makeDirs(decoy / "print_args");
    makeDirs(decoy / "print_args.exe");
    const ScopedEnv path("PATH", decoy.path() + pathListSeparator() + folderOf(helperPath("print_args")));
    const Result<std::string> found = findInPath("print_args");
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(*found, helperPath("print_args"));
}

TEST(WindowsCommandLine, PowerShellRelaunchLine) {
    EXPECT_EQ(windowsCommandLine("powershell.exe", {"-NoProfile", "-NonInteractive", "-Command",
                                                    "Start-Process -FilePath 'C:\\x\\d.exe' -Wait"}),
              "powershell.exe -NoProfile -NonInteractive -Command \"Start-Process -FilePath 'C:\\x\\d.exe' -Wait\"");
}
