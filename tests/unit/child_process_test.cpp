/*
 * Runs small helper programs through runProcess and checks what comes back: arguments, collected
 * output, exit code and the error for a program that is not found. print_args echoes its arguments
 * and chatter writes a predictable pattern, so the expected text is built here and compared whole.
 * The last test only builds a command line and starts nothing.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/system.h"
#include "support.h"

namespace {

// Rebuilds what chatter prints for the same block count: per block 1024 lines beginning with o,
// then 1024 with e. Each line is 8 bytes, so 80 blocks give 80 * 2 * 1024 * 8 = 1310720 bytes.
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

class RunProcess : public ::testing::Test {};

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
    const Result<ProcessOutput> r = runProcess(helperPath("print_args"), args);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->exitCode, 0u);
    EXPECT_EQ(r->output, lengthPrefixed(args));
}

TEST_F(RunProcess, NoArguments) {
    const Result<ProcessOutput> r = runProcess(helperPath("print_args"), {});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->output, "");
}

// More than a pipe buffer on both streams: the reader must keep draining while
// the child runs, and both streams arrive whole, in the order written.
TEST_F(RunProcess, CollectsLargeInterleavedOutputWithoutBlocking) {
    const Result<ProcessOutput> r = runProcess(helperPath("chatter"), {"80", "0"});
    ASSERT_TRUE(r) << r.error().text();
    const std::string expected = chatterOutput(80);
    ASSERT_GT(expected.size(), 1u << 20);
    EXPECT_EQ(r->output.size(), expected.size());
    // Compared as a bool, so that a mismatch does not print both megabyte-long texts.
    EXPECT_TRUE(r->output == expected);
}

// A non-zero code still comes back as a successful Result. The codes stay within 0 to 255, the
// range a POSIX exit status can carry.
TEST_F(RunProcess, ExitStatusIsAResult) {
    for (const std::uint32_t code : {0u, 1u, 3u, 128u, 255u}) {
        const Result<ProcessOutput> r = runProcess(helperPath("chatter"), {"0", std::to_string(code)});
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->exitCode, code);
        EXPECT_EQ(r->output, "");
    }
}

TEST_F(RunProcess, MissingProgramIsAnError) {
    const Result<ProcessOutput> r = runProcess("desinstalador-no-such-program", {});
    ASSERT_FALSE(r);
    const Result<std::string> where = findProgram("desinstalador-no-such-program");
    ASSERT_FALSE(where);
    // The run must pass on the lookup's own error. Only the start of the text is fixed below,
    // because its ending differs by platform.
    EXPECT_EQ(r.error().text(), where.error().text());
    EXPECT_TRUE(r.error().text().starts_with("executavel nao encontrado")) << r.error().text();
}

TEST(WindowsCommandLine, PowerShellRelaunchLine) {
    // Only the argument with spaces gets quotes, and its backslashes stay single because none
    // stands before a double quote.
    EXPECT_EQ(windowsCommandLine("powershell.exe", {"-NoProfile", "-NonInteractive", "-Command",
                                                    "Start-Process -FilePath 'C:\\x\\d.exe' -Wait"}),
              "powershell.exe -NoProfile -NonInteractive -Command \"Start-Process -FilePath 'C:\\x\\d.exe' -Wait\"");
}
