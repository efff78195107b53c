// The system tools come from the system folder only: a copy planted on an
// earlier PATH entry, in the current folder or beside the program is never
// started by an administrator's run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/system.h"
#include "support.h"
#include "base/text.h"

namespace {

namespace fs = std::filesystem;

const std::string kSystem = getEnv("SystemRoot") + "\\system32";

}  // namespace

TEST(FindProgram, SystemToolsComeFromTheSystemFolder) {
    const TempDir planted;
    for (const char* name : {"taskkill.exe", "powershell.exe", "print_args.exe"}) {
        fs::copy_file(fsPath(helperPath("print_args")), fsPath(planted / name));
    }
    const ScopedCurrentDir cwd(planted.path());
    const ScopedEnv path("PATH", planted.path() + ";" + getEnv("PATH"));

    const struct {
        std::string name, path;
    } cases[] = {
        {"taskkill", kSystem + "\\taskkill.exe"},
        {"taskkill.exe", kSystem + "\\taskkill.exe"},
        {"powershell.exe", kSystem + "\\WindowsPowerShell\\v1.0\\powershell.exe"},
        {"PowerShell", kSystem + "\\WindowsPowerShell\\v1.0\\PowerShell.exe"},
    };
    for (const auto& c : cases) {
        const Result<std::string> found = findProgram(c.name);
        ASSERT_TRUE(found) << c.name << ": " << found.error().text();
        EXPECT_TRUE(equalFold(*found, c.path)) << c.name << ": " << *found;
    }
    // A name that only the planted folder holds is not found at all.
    const Result<std::string> plantedOnly = findProgram("print_args");
    ASSERT_FALSE(plantedOnly);
    EXPECT_TRUE(equalFold(plantedOnly.error().text(), "executavel nao encontrado: " + kSystem + "\\print_args.exe"))
        << plantedOnly.error().text();
    // An absolute path is the program itself.
    EXPECT_EQ(*findProgram(helperPath("print_args")), helperPath("print_args"));
}

// The stand-in the tests use lands where the lookup goes, and the original is
// back once the test is over.
TEST(FindProgram, StandInInTheSystemFolderIsStarted) {
    const std::string tool = kSystem + "\\taskkill.exe";
    const std::uintmax_t size = fs::file_size(fsPath(tool));
    {
        const SystemToolStandIn standIn("print_args", "taskkill");
        EXPECT_TRUE(equalFold(standIn.path(), tool));
        const Result<ProcessOutput> r = runProcess("taskkill", {"/im", "x"});
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->output, "3:/im\n1:x\n");
    }
    EXPECT_EQ(fs::file_size(fsPath(tool)), size);
}

// A hidden console is the child's own; with none the child still writes into
// our pipe.
TEST(RunProcessWindows, TheChildGetsAConsoleOnlyWhenAsked) {
    const TempDir dir;
    const ScopedEnv record("FAKE_TASKKILL_CONSOLE", dir / "console.txt");
    const ScopedEnv out("FAKE_TASKKILL_OUT", "saida\r\n");
    const struct {
        ChildConsole console;
        const char* seen;
    } cases[] = {{ChildConsole::Hidden, "console"}, {ChildConsole::None, "none"}};
    for (const auto& c : cases) {
        const Result<ProcessOutput> r = runProcess(helperPath("fake_taskkill"), {}, c.console);
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->output, "saida\r\n") << c.seen;
        const Result<std::string> seen = readFile(dir / "console.txt");
        ASSERT_TRUE(seen) << seen.error().text();
        EXPECT_EQ(*seen, c.seen);
    }
}
