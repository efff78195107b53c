#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "look_alikes.h"
#include "platform/process_table.h"
#include "platform/system.h"
#include "signer_processes.h"
#include "support.h"
#include "base/text.h"

// The real program against look-alike processes: a copy of the sleeper named
// as the launcher, and a sleeper whose command line carries the main class.

namespace {

namespace fs = std::filesystem;


bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class Processes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(noOtherSignerRuns());
        launcherExe = dir / "corvimbra-tavrek.exe";
        fs::copy_file(fsPath(helperPath("sleeper")), fsPath(launcherExe));
        launcher = std::make_unique<ChildProcess>(launcherExe, std::vector<std::string>{"--for=120"});
        jvm = std::make_unique<ChildProcess>(helperPath("sleeper"),
                                             std::vector<std::string>{"--for=120", "-Xmx64m", kMainClass});
        ASSERT_TRUE(commandLineShows(launcher->pid(), "--for=120"));
        ASSERT_TRUE(commandLineShows(jvm->pid(), kMainClass));
        fs::permissions(fsPath(dir.path()), fs::perms::all);  // the limited run (nobody, natively) logs here
    }

    TempDir dir;
    std::string launcherExe;
    // Our own command line names the main class: the program must neither
    // stop nor list itself.
    std::string log = dir / (std::string(kMainClass) + ".log");
    std::unique_ptr<ChildProcess> launcher, jvm;
};

TEST_F(Processes, CheckKillListsAndCountsWithoutStopping) {
    const std::string jvmLine = "  PID " + itoa(jvm->pid()) + " | " + fileName(helperPath("sleeper")) +
                                " | 64-bit | " + procCommandLine(jvm->pid()).CommandLine;
    const std::string launcherLine = "  PID " + itoa(launcher->pid()) + " | corvimbra-tavrek.exe | 64-bit | " +
                                     procCommandLine(launcher->pid()).CommandLine;

    const SpawnResult r = spawnProgram(programPath(), {"--check-kill", "--no-elevate", "--log=" + log});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> out = messages(r.out);
    ASSERT_EQ(out.size(), 6u) << r.out;
    EXPECT_EQ(out[0], "Desinstalador Universal do Corvimbra Tavrek v1.0.0");
    EXPECT_EQ(out[1], "modo: inspecao de processos (--check-kill)");
    EXPECT_EQ(out[2], "log: " + log);
    EXPECT_TRUE(has(out, jvmLine)) << r.out;
    EXPECT_TRUE(has(out, launcherLine)) << r.out;
    EXPECT_NE(jvmLine.find(kMainClass), std::string::npos);
    EXPECT_EQ(out[5], "resumo --check-kill: 1 launcher(s), 1 JVM(s)");
    EXPECT_EQ(readText(log), r.out);

    EXPECT_TRUE(launcher->running());
    EXPECT_TRUE(jvm->running());
}

// Without administrator rights, "--no-elevate" inspects at once: no relaunch
// and no privilege warning.
TEST_F(Processes, CheckKillWithoutRightsAndNoElevate) {
    const SpawnResult r =
        spawnProgram(programPath(), {"--check-kill", "--no-elevate", "--log=" + log}, {.limited = true});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> out = messages(r.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(r.out.find("solicitando privilegios"), std::string::npos) << r.out;
    EXPECT_TRUE(startsWith(out.back(), "resumo --check-kill: ")) << r.out;
    // Under Wine the limited token still reads every process; natively user
    // nobody sees root's JVM by its command line, not the launcher's file.
    if (onWindows()) {
        EXPECT_EQ(out.back(), "resumo --check-kill: 1 launcher(s), 1 JVM(s)");
    }
    EXPECT_TRUE(launcher->running());
    EXPECT_TRUE(jvm->running());
}

// The removal road stops both look-alikes, whatever taskkill answers: our
// stand-in where the tool is looked up, and the system's own (asked without
// "/t", Wine's ends the launcher with no warning left; a POSIX machine has
// none).
TEST_F(Processes, RemovalRunStopsLauncherAndJVM) {
    const std::string name = kExternalKillName;
    const std::string machine = dir / "machine";
    makeDirs(machine + (onWindows() ? "\\" : "/") + "corvimbratavrek");
    std::optional<SystemToolStandIn> taskkill;

    const struct {
        const char* what;
        std::string out, exit;
        bool system;
        std::string outcome;  // the line after the first, on stdout; empty: a Warn line instead
    } cases[] = {
        {"success", "SUCCESS", "0", false, "processo encerrado: " + name},
        {"absent", "ERROR: The process \"corvimbra-tavrek.exe\" not found.", "128", false,
         "processo nao encontrado (ok): " + name},
        {"failure", "ERRO: Acesso negado.", "1", false, ""},
        {"system taskkill", "", "", true, ""},
    };
    for (const auto& c : cases) {
        if (!launcher) {
            ASSERT_TRUE(noOtherSignerRuns());
            launcher = std::make_unique<ChildProcess>(launcherExe, std::vector<std::string>{"--for=120"});
            jvm = std::make_unique<ChildProcess>(helperPath("sleeper"),
                                                 std::vector<std::string>{"--for=120", "-Xmx64m", kMainClass});
            ASSERT_TRUE(commandLineShows(launcher->pid(), "--for=120"));
            ASSERT_TRUE(commandLineShows(jvm->pid(), kMainClass));
        }
        makeDirs(machine + (onWindows() ? "\\" : "/") + "corvimbratavrek");
        SpawnOptions o{.env = isolatedRoots(machine)};
        taskkill.reset();
        if (!c.system) {
            taskkill.emplace("fake_taskkill", "taskkill");
            o.env.emplace_back("FAKE_TASKKILL_OUT", c.out);
            o.env.emplace_back("FAKE_TASKKILL_EXIT", c.exit);
        }
        // A log of its own each time: the folder is open to everyone (for the
        // limited run), and a run with full rights appends to no log there
        // that it did not create.
        const std::string caseLog = dir / (std::string(kMainClass) + "-" + itoa(&c - cases) + ".log");
        const SpawnResult r = spawnProgram(programPath(), {"--yes", "--no-elevate", "--remove-userdata",
                                                           "--remove-program-files", "--log=" + caseLog},
                                           o);
        const std::vector<std::string> out = withoutOtherProcesses(messages(r.out), {launcher->pid(), jvm->pid()});
        const std::vector<std::string> err = messages(r.err);
        const auto at = std::find(out.begin(), out.end(), "encerrando processo: " + name);
        ASSERT_NE(at, out.end()) << c.what << r.out << r.err;
        std::vector<std::string> expected = {"encerrando processo: " + name};
        // The system's taskkill ends the launcher itself, before the sweep.
        const bool systemEnds = c.system && onWindows();
        if (systemEnds) {
            expected.push_back("processo encerrado: " + name);
            EXPECT_EQ(r.err, "") << c.what;
        } else if (!c.outcome.empty()) {
            expected.push_back(c.outcome);
        } else {
            // The detail may span lines (Wine's taskkill adds its usage).
            EXPECT_TRUE(!err.empty() && startsWith(err[0], "[AVISO] falha ao encerrar " + name + ": ")) << c.what
                                                                                                          << r.err;
            EXPECT_TRUE(has(err, "[AVISO] 1 processo(s) nao puderam ser encerrados; seguindo tentativa de remocao."))
                << c.what << r.err;
            if (!c.system) {
                EXPECT_EQ(err[0], "[AVISO] falha ao encerrar " + name + ": " + c.out) << c.what;
            }
        }
        expected.push_back("encerrando processo: JVM org.palvorinte... (varredura nativa)");
        const auto from = static_cast<size_t>(at - out.begin());
        ASSERT_GE(out.size(), from + expected.size() + 3) << c.what << r.out;
        EXPECT_EQ(std::vector<std::string>(at, at + static_cast<long>(expected.size())), expected) << c.what;
        const auto sweep = at + static_cast<long>(expected.size());
        const long swept = systemEnds ? 1 : 2;
        const std::vector<std::string> ended(sweep, sweep + swept);
        EXPECT_EQ(has(ended, "processo encerrado: PID " + itoa(launcher->pid()) + " (corvimbra-tavrek.exe)"),
                  !systemEnds)
            << c.what << r.out;
        EXPECT_TRUE(has(ended, "processo encerrado: PID " + itoa(jvm->pid()) + " (" +
                                   fileName(helperPath("sleeper")) + ")"))
            << c.what << r.out;
        EXPECT_EQ(*(sweep + swept), "encerramento nativo: " + itoa(swept) + " processo(s) do Corvimbra") << c.what;
        EXPECT_FALSE(launcher->running()) << c.what;
        EXPECT_FALSE(jvm->running()) << c.what;
        launcher.reset();
        jvm.reset();
    }
}

// Relaunched, the copy's parent chain (the stand-in powershell.exe and the
// first instance) names the main class as well: the copy stops the
// look-alikes only, and the first instance ends with the copy's summary.
TEST_F(Processes, RelaunchedRunStopsOnlyTheLookAlikes) {
    const std::string sep = onWindows() ? "\\" : "/";
    const std::string fake = dir / "fake";
    makeDirs(fake);
    fs::copy_file(fsPath(helperPath("fake_powershell")), fsPath(fake + sep + "powershell.exe"));
    // Under Wine the tool is looked up in the system folder only.
    std::optional<SystemToolStandIn> powershell;
    if (onWindows()) powershell.emplace("fake_powershell", "powershell.exe");
    const std::string machine = dir / "machine";
    makeDirs(machine + sep + "corvimbratavrek");
    // Natively the copy runs as nobody: it may change the machine's folders.
    for (const std::string& d : {fake, machine, machine + sep + "corvimbratavrek"}) {
        fs::permissions(fsPath(d), fs::perms::all);
    }
    SpawnOptions o{.env = isolatedRoots(machine), .limited = true};
    o.env.emplace_back("PATH", onWindows() ? fake + ";C:\\windows\\system32;C:\\windows" : fake + ":/usr/bin:/bin");

    const SpawnResult r = spawnProgram(
        programPath(), {"--yes", "--remove-userdata", "--remove-program-files", "--log=" + log}, o);

    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> out = messages(r.out);
    // The sweep finds the JVM alone: on Windows the system's taskkill has
    // ended the launcher, and natively user nobody does not see root's
    // launcher by its file name.
    const std::string found = "1";
    EXPECT_TRUE(has(out, "encerramento nativo: " + found + " processo(s) do Corvimbra")) << r.out;
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "desinstalacao concluida com sucesso.") << r.out;
    EXPECT_FALSE(exists(machine + sep + "corvimbratavrek"));
    // Natively user nobody may not stop root's look-alikes.
    if (onWindows()) {
        EXPECT_FALSE(launcher->running());
        EXPECT_FALSE(jvm->running());
    }
}

}  // namespace
