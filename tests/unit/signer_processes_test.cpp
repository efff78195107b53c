#include "signer_processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "logger.h"
#include "look_alikes.h"
#include "platform/files.h"
#include "platform/system.h"
#include "support.h"
#include "base/text.h"

namespace {

const std::string kName = kExternalKillName;

TEST(ProcessText, NormalizeLowersAndFoldsAccents) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"NOT Found", "not found"},
        {"N\xC3\x83O FOI ENCONTRADO", "nao foi encontrado"},                      // NÃO
        {"\xC3\xA0\xC3\xA1\xC3\xA2\xC3\xA3\xC3\xA4 \xC3\xA7", "aaaaa c"},         // àáâãä ç
        {"\xC3\x88\xC3\x89\xC3\x8A\xC3\x8B \xC3\x8C\xC3\x8F \xC3\x91", "eeee ii n"},  // ÈÉÊË ÌÏ Ñ
        {"\xC3\x92\xC3\x96 \xC3\x99\xC3\x9C", "oo uu"},                            // ÒÖ ÙÜ
        // å æ ð ÷ ø ý þ ÿ have no fold; Å lowers to å and stays.
        {"\xC3\xA5\xC3\xA6\xC3\xB0\xC3\xB7\xC3\xB8\xC3\xBD\xC3\xBE\xC3\xBF\xC3\x85",
         "\xC3\xA5\xC3\xA6\xC3\xB0\xC3\xB7\xC3\xB8\xC3\xBD\xC3\xBE\xC3\xBF\xC3\xA5"},
        // A code-page byte is not UTF-8: it becomes U+FFFD, never a letter.
        {"n\xE3o", "n\xEF\xBF\xBDo"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeText(c.in), c.out) << c.in;
}

TEST(ProcessText, OutputThatMarksTheTargetAbsent) {
    const struct {
        const char* output;
        bool absent;
    } cases[] = {
        {"ERROR: The process \"corvimbra-tavrek.exe\" not found.\r\n", true},
        {"ERROR: NOT FOUND", true},
        {"The process is Not Running", true},
        {"INFO: No tasks running... no process matches", true},
        {"no instance(s) available", true},
        {"kill: No Such Process", true},
        {"ERRO: o processo \"corvimbra-tavrek.exe\" n\xC3\xA3o foi encontrado.", true},
        {"ERRO: processo n\xC3\x83O ENCONTRADO", true},
        {"o processo n\xC3\xA3o est\xC3\xA1 em execu\xC3\xA7\xC3\xA3o", true},
        {"INFORMA\xC3\x87\xC3\x95" "ES: nenhuma tarefa em execu\xC3\xA7\xC3\xA3o corresponde", true},
        {"ERROR: el proceso no est\xC3\xA1 en ejecuci\xC3\xB3n", true},
        {"ERROR: no se encontr\xC3\xB3 el proceso", true},
        // The same Portuguese and Spanish words in a single-byte code page.
        {"ERRO: o processo n\xC6o foi encontrado.", false},
        {"ERRO: o processo n\xE3o foi encontrado.", false},
        {"ERROR: no se encontr\xF3 el proceso", false},
        {"", false},
        {" \r\n\t ", false},
        {"ERROR: Access is denied.", false},
        {"Error: Could not find process \"corvimbra-tavrek.exe\".", false},
    };
    for (const auto& c : cases) EXPECT_EQ(killOutcomeIsAbsent(c.output), c.absent) << c.output;
}

TEST(ProcessText, KillSuccessAndErrorText) {
    EXPECT_TRUE(isKillSuccess(std::nullopt, ""));
    EXPECT_TRUE(isKillSuccess(std::nullopt, "ERROR: Access is denied."));
    EXPECT_TRUE(isKillSuccess(Error("exit"), "process not found"));
    EXPECT_FALSE(isKillSuccess(Error("exit"), ""));
    EXPECT_FALSE(isKillSuccess(Error("exit"), "  \r\n"));
    EXPECT_FALSE(isKillSuccess(Error("exit"), "Access is denied"));

    const processKillError withText{kName, Error("exit"), "raw", "Acesso negado"};
    EXPECT_EQ(withText.text(), "falha ao encerrar " + kName + ": Acesso negado");
    const processKillError withoutText{kName, Error::wrap("falha ao iniciar", Error("sem acesso")), "", ""};
    EXPECT_EQ(withoutText.text(), "falha ao encerrar " + kName + ": falha ao iniciar: sem acesso");
}

// This program (10), started by a relaunching PowerShell (9) and the first
// instance (8): their command lines all name the main class through the log,
// and none of them is the signer's.
TEST(SignerProcesses, NeverThisProgramNorWhatStartedIt) {
    const std::string log = std::string("--log=C:\\x\\") + kMainClass + ".log";
    const auto proc = [](std::uint32_t pid, std::uint32_t parent, std::uint64_t created, std::string image,
                         std::string cmd) { return procInfo{pid, parent, image, cmd, false, created}; };
    const std::vector<procInfo> snapshot = {
        proc(8, 7, 100, "desinstalador.exe", "desinstalador.exe " + log),
        proc(9, 8, 110, "powershell.exe", "powershell.exe -Command \"... '" + log + "' ...\""),
        proc(10, 9, 120, "desinstalador.exe", "desinstalador.exe " + log + " --elevated"),
        proc(11, 10, 130, "java.exe", std::string("java.exe ") + kMainClass),
        proc(12, 3, 50, "corvimbra-tavrek.exe", ""),
        proc(13, 1, 60, "notepad.exe", "notepad.exe " + log),
        // Its parent's PID now names a later process: not one of ours.
        proc(20, 21, 140, "desinstalador.exe", "desinstalador.exe " + log),
        proc(21, 22, 150, "java.exe", std::string("java.exe ") + kMainClass),
        // A loop of parents ends the walk.
        proc(30, 31, 10, "java.exe", std::string("java.exe ") + kMainClass),
        proc(31, 30, 10, "java.exe", std::string("java.exe ") + kMainClass),
    };
    const struct {
        std::uint32_t self;
        std::vector<std::uint32_t> targets;
    } cases[] = {
        {10, {11, 12, 13, 20, 21, 30, 31}},
        {8, {9, 10, 11, 12, 13, 20, 21, 30, 31}},
        {20, {8, 9, 10, 11, 12, 13, 21, 30, 31}},
        {30, {8, 9, 10, 11, 12, 13, 20, 21}},
        {99, {8, 9, 10, 11, 12, 13, 20, 21, 30, 31}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint32_t> pids;
        for (const procInfo& p : signerProcesses(snapshot, c.self)) pids.push_back(p.PID);
        EXPECT_EQ(pids, c.targets) << c.self;
    }
}

// The launcher's tree by identity: a child counts only when it was created
// no earlier than the parent its recorded PID names, so a PID that a
// launcher took over from an ended process never brings that process's
// children along (a session's shell, winlogon).
TEST(SignerProcesses, LauncherDescendantsByParentAndCreationTime) {
    const auto proc = [](std::uint32_t pid, std::uint32_t parent, std::uint64_t created, std::string image) {
        return procInfo{pid, parent, image, image, false, created};
    };
    const std::vector<procInfo> snapshot = {
        proc(4, 0, 10, "smss.exe"),
        // Started by the smss instance whose PID the launcher holds now.
        proc(40, 50, 20, "winlogon.exe"),
        proc(50, 4, 100, "corvimbra-tavrek.exe"),  // parent 4 is earlier and unrelated
        proc(51, 50, 110, "java.exe"),
        proc(52, 51, 120, "helper.exe"),    // a grandchild
        proc(53, 51, 105, "old.exe"),       // recorded parent 51, but made before it
        proc(54, 50, 100, "same-tick.exe"),  // created in the launcher's own tick
        proc(60, 61, 200, "CORVIMBRA-TAVREK.EXE"),
        proc(61, 0, 0, "unknown.exe"),
        proc(62, 60, 0, "unreadable.exe"),  // its creation time unknown: earlier than any
        proc(70, 0, 0, "corvimbra-tavrek.exe"),  // its own creation time unknown
        proc(71, 70, 300, "orphan.exe"),
        proc(80, 50, 130, "desinstalador.exe"),  // this program, started from the launcher
        proc(81, 80, 140, "child-of-ours.exe"),
    };
    const struct {
        std::uint32_t self;
        std::vector<std::uint32_t> found;
    } cases[] = {
        {99, {51, 52, 54, 80, 81}},
        // Started from a launcher, this program stops neither it nor its tree.
        {81, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint32_t> pids;
        for (const procInfo& p : launcherDescendants(snapshot, c.self)) pids.push_back(p.PID);
        EXPECT_EQ(pids, c.found) << c.self;
    }
}

// ---- Runs with real processes and a stand-in taskkill where the tool is looked up.

class ProcessStop : public ::testing::Test {
protected:
    ProcessStop() { clearCaptured(); }

    // Output, error output, exit status and argument file of the fake.
    void fake(const std::string& out, const std::string& err, const std::string& exit) {
        env.clear();
        env.push_back(std::make_unique<ScopedEnv>("FAKE_TASKKILL_OUT", out));
        env.push_back(std::make_unique<ScopedEnv>("FAKE_TASKKILL_ERR", err));
        env.push_back(std::make_unique<ScopedEnv>("FAKE_TASKKILL_EXIT", exit));
        env.push_back(std::make_unique<ScopedEnv>("FAKE_TASKKILL_ARGS", dir / "args.txt"));
    }

    TempDir dir;
    SystemToolStandIn taskkill{"fake_taskkill", "taskkill"};
    std::vector<std::unique_ptr<ScopedEnv>> env;
    Logger log = NewLogger(dir / "run.log", captureOut, captureErr);
};

TEST_F(ProcessStop, RunKillOutcomes) {
    const bool windows = onWindows();
    const struct {
        const char* what;
        std::string out, err, exit;
        bool failed;
        std::string line;    // Info line on success, Warn line (without its prefix) on failure
        std::string detail;  // Text of the error
    } cases[] = {
        {"success", "SUCCESS: terminated.\r\n", "", "0", false, "processo encerrado: " + kName, ""},
        {"success without output", "", "", "0", false, "processo encerrado: " + kName, ""},
        {"absent", "ERROR: The process \"corvimbra-tavrek.exe\" not found.\r\n", "", "128", false,
         "processo nao encontrado (ok): " + kName, ""},
        {"absent, UTF-8 Portuguese on standard error", "", "ERRO: o processo n\xC3\xA3o foi encontrado.", "128", false,
         "processo nao encontrado (ok): " + kName, ""},
        {"absent in a code page is a failure", "ERRO: o processo n\\xC6o foi encontrado.\r\n", "", "128", true,
         "falha ao encerrar " + kName + ": ERRO: o processo n\xC6o foi encontrado.",
         "ERRO: o processo n\xC6o foi encontrado."},
        {"failure with output", " \r\nERRO: Acesso negado.\r\n\r\n", "", "1", true,
         "falha ao encerrar " + kName + ": ERRO: Acesso negado.", "ERRO: Acesso negado."},
        {"failure without output", " \r\n\t", "", "5", true, "falha ao encerrar " + kName + ": exit code 5 (sem saida)",
         "exit code 5 (sem saida)"},
        // An NTSTATUS exit is printed unsigned (a POSIX status keeps only its low byte).
        {"failure with a large status", "", "", "3221225477", true,
         "falha ao encerrar " + kName + ": exit code " + (windows ? "3221225477" : "5") + " (sem saida)",
         std::string("exit code ") + (windows ? "3221225477" : "5") + " (sem saida)"},
    };
    for (const auto& c : cases) {
        clearCaptured();
        fake(c.out, c.err, c.exit);
        const std::optional<processKillError> e = runKill(kName, {"taskkill", {"/x"}}, log);
        EXPECT_EQ(e.has_value(), c.failed) << c.what;
        if (c.failed) {
            EXPECT_EQ(messages(capturedErr), std::vector<std::string>{"[AVISO] " + c.line}) << c.what;
            EXPECT_EQ(capturedOut, "") << c.what;
            if (!e) continue;
            EXPECT_EQ(e->Name, kName);
            EXPECT_EQ(e->Text, c.detail) << c.what;
            EXPECT_EQ(e->text(), c.line) << c.what;
            EXPECT_NE(e->Err.text(), "") << c.what;
        } else {
            EXPECT_EQ(messages(capturedOut), std::vector<std::string>{c.line}) << c.what;
            EXPECT_EQ(capturedErr, "") << c.what;
        }
    }
}

TEST_F(ProcessStop, RunKillKeepsTheRawOutput) {
    fake("ERRO: n\\xC6o autorizado\r\n", "", "1");
    const std::optional<processKillError> e = runKill(kName, {"taskkill", {}}, log);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Out, "ERRO: n\xC6o autorizado\r\n");
    EXPECT_EQ(e->Text, "ERRO: n\xC6o autorizado");
}

// The tool's output comes through our pipe alone: it is started without a
// console, so no console host is started for it.
TEST_F(ProcessStop, TheToolRunsWithoutAConsole) {
    if (!onWindows()) GTEST_SKIP() << "a console of its own is a Windows matter";
    fake("SUCCESS: terminated.\r\n", "", "0");
    env.push_back(std::make_unique<ScopedEnv>("FAKE_TASKKILL_CONSOLE", dir / "console.txt"));
    EXPECT_FALSE(runKill(kName, {"taskkill", {"/x"}}, log));
    const Result<std::string> seen = readFile(dir / "console.txt");
    ASSERT_TRUE(seen) << seen.error().text();
    EXPECT_EQ(*seen, "none");
}

// A tool's several lines are log lines of their own, each stamped.
TEST_F(ProcessStop, EachLineOfTheToolIsALogLine) {
    fake("ERRO: linha um\r\n\r\n2026-01-01 00:00:00  linha dois\r\n", "", "1");
    ASSERT_TRUE(runKill(kName, {"taskkill", {}}, log));
    const std::string prefix = "[AVISO] falha ao encerrar " + kName + ": ";
    EXPECT_EQ(messages(capturedErr),
              (std::vector<std::string>{prefix + "ERRO: linha um", prefix + "2026-01-01 00:00:00  linha dois"}));
}

// Natively only: under Wine the system folder always holds a taskkill.
TEST_F(ProcessStop, RunKillThatCannotStart) {
    if (onWindows()) GTEST_SKIP() << "the system folder holds taskkill";
    const ScopedEnv empty{"PATH", dir.path()};
    const Result<ProcessOutput> direct = runProcess("taskkill", {});
    ASSERT_FALSE(direct);
    const std::optional<processKillError> e = runKill(kName, {"taskkill", {"/im", kLauncherImage}}, log);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Text, direct.error().text());
    EXPECT_EQ(e->Out, "");
    EXPECT_EQ(messages(capturedErr), std::vector<std::string>{"[AVISO] falha ao encerrar " + kName + ": " + e->Text});
    EXPECT_EQ(capturedOut, "");
}

// The stop sequence over real look-alikes: a launcher, a JVM, a process that
// is both, and two that are neither (the main class in other capitals, an
// unrelated program).
class StopWithLookAlikes : public ProcessStop {
protected:
    void SetUp() override {
        ASSERT_TRUE(noOtherSignerRuns());
        const std::string launcherExe = copyHelper("sleeper", dir / "corvimbra-tavrek.exe");
        const std::string sleeper = helperPath("sleeper");
        // The launcher's parent is this test, an earlier and unrelated
        // process; its child is started after it.
        launcher = std::make_unique<ChildProcess>(
            launcherExe, std::vector<std::string>{"--for=120", "--child=" + sleeper, "--child-pid=" + dir / "child"});
        jvm = std::make_unique<ChildProcess>(sleeper, std::vector<std::string>{"--for=120", "-cp", "a b", kMainClass});
        both = std::make_unique<ChildProcess>(launcherExe, std::vector<std::string>{"--for=120", kMainClass});
        otherCase = std::make_unique<ChildProcess>(
            sleeper, std::vector<std::string>{"--for=120", "org.palvorinte.signer.tavrek.desktop.MAIN"});
        unrelated = std::make_unique<ChildProcess>(sleeper, std::vector<std::string>{"--for=120"});
        ASSERT_TRUE(commandLineShows(launcher->pid(), "--for=120"));
        for (int i = 0; i < 3000 && childPid == 0; ++i) {
            if (const Result<std::string> text = readFile(dir / "child"); text && !text->empty()) {
                childPid = static_cast<std::uint32_t>(std::stoul(*text));
            } else {
                sleepFor(std::chrono::milliseconds(10));
            }
        }
        ASSERT_NE(childPid, 0u);
        sleeperImage = lower(fileName(sleeper));
        // Natively, until its exec the child is a copy of the launcher.
        ASSERT_TRUE(childRuns(sleeperImage));
        ASSERT_TRUE(commandLineShows(jvm->pid(), kMainClass));
        ASSERT_TRUE(commandLineShows(both->pid(), kMainClass));
        ASSERT_TRUE(commandLineShows(otherCase->pid(), ".MAIN"));
        ASSERT_TRUE(commandLineShows(unrelated->pid(), "--for=120"));
    }

    // Not a child of this test: whether it runs, as `image` when given, is
    // read from the process list (waiting a while for that image).
    bool childRuns(const std::string& image = "") const {
        for (int i = 0; i < (image.empty() ? 1 : 3000); ++i) {
            const Result<std::vector<procInfo>> list = procScan();
            if (list && std::any_of(list->begin(), list->end(), [&](const procInfo& p) {
                    return p.PID == childPid && (image.empty() || p.Image == image);
                })) {
                return true;
            }
            if (!image.empty()) sleepFor(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::unique_ptr<ChildProcess> launcher, jvm, both, otherCase, unrelated;
    std::uint32_t childPid = 0;
    std::string sleeperImage;
};

// The launcher's child is ended by our own walk of the tree, not by taskkill,
// which is never asked to follow parent PIDs (/t).
TEST_F(StopWithLookAlikes, KillProcessesEndsLauncherItsChildAndJVMAfterAFailedTaskkill) {
    fake("ERRO: Acesso negado.\r\n", "", "1");
    const std::vector<processKillError> errors = killProcesses(log);

    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text(), "falha ao encerrar " + kName + ": ERRO: Acesso negado.");
    EXPECT_EQ(readText(dir / "args.txt"), "/im\ncorvimbra-tavrek.exe\n/f\n");
    EXPECT_EQ(messages(capturedErr), std::vector<std::string>{"[AVISO] falha ao encerrar " + kName + ": ERRO: Acesso negado."});

    const std::vector<std::string> out = withoutOtherProcesses(
        messages(capturedOut), {childPid, launcher->pid(), jvm->pid(), both->pid()});
    ASSERT_EQ(out.size(), 7u) << capturedOut;
    EXPECT_EQ(out[0], "encerrando processo: " + kName);
    EXPECT_EQ(out[1], "processo encerrado: PID " + itoa(childPid) + " (" + sleeperImage + ")");
    EXPECT_EQ(out[2], "encerrando processo: JVM org.palvorinte... (varredura nativa)");
    const std::set<std::string> ended(out.begin() + 3, out.begin() + 6);
    EXPECT_EQ(ended, (std::set<std::string>{
                         "processo encerrado: PID " + itoa(launcher->pid()) + " (corvimbra-tavrek.exe)",
                         "processo encerrado: PID " + itoa(jvm->pid()) + " (" + sleeperImage + ")",
                         "processo encerrado: PID " + itoa(both->pid()) + " (corvimbra-tavrek.exe)",
                     }));
    EXPECT_EQ(out[6], "encerramento nativo: 3 processo(s) do Corvimbra");

    EXPECT_FALSE(childRuns());
    EXPECT_FALSE(launcher->running());
    EXPECT_FALSE(jvm->running());
    EXPECT_FALSE(both->running());
    EXPECT_TRUE(otherCase->running());
    EXPECT_TRUE(unrelated->running());
}

TEST_F(StopWithLookAlikes, CheckKillListsAndCountsWithoutStopping) {
    const Result<std::vector<procInfo>> list = procScan();
    ASSERT_TRUE(list);
    std::set<std::string> expected;
    for (const procInfo& p : *list) {
        if (p.PID == launcher->pid() || p.PID == jvm->pid() || p.PID == both->pid()) {
            expected.insert("  PID " + itoa(p.PID) + " | " + p.Image + " | 64-bit | " + p.CommandLine);
        }
    }
    ASSERT_EQ(expected.size(), 3u);

    checkKillProcesses(log);
    const std::vector<std::string> out = messages(capturedOut);
    ASSERT_EQ(out.size(), 4u) << capturedOut;
    EXPECT_EQ(std::set<std::string>(out.begin(), out.begin() + 3), expected);
    EXPECT_EQ(out[3], "resumo --check-kill: 2 launcher(s), 2 JVM(s)");
    EXPECT_EQ(capturedErr, "");
    for (const auto* c : {&launcher, &jvm, &both, &otherCase, &unrelated}) EXPECT_TRUE((*c)->running());
    EXPECT_TRUE(childRuns());
}

// The system's own taskkill, asked without /t: Wine's, which refuses /t, now
// ends the launcher, and nothing is left to warn about. POSIX has none.
TEST_F(StopWithLookAlikes, SystemTaskkillEndsTheLauncherWithoutWarning) {
    if (!onWindows()) GTEST_SKIP() << "no taskkill here";
    const ScopedEnv systemPath{"PATH", getEnv("SystemRoot") + "\\system32"};
    const std::vector<processKillError> errors = killProcesses(log);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(capturedErr, "");
    const std::vector<std::string> out = messages(capturedOut);
    ASSERT_GE(out.size(), 2u) << capturedOut;
    EXPECT_EQ(out[1], "processo encerrado: " + kName);
    EXPECT_FALSE(launcher->running());
    EXPECT_FALSE(both->running());
    EXPECT_FALSE(childRuns());
    EXPECT_FALSE(jvm->running());
    EXPECT_TRUE(unrelated->running());
}

// With no launcher listed taskkill is never started, so its "not found" in
// a wording that no phrase knows (Wine's) cannot turn into a warning.
TEST_F(ProcessStop, NothingRunning) {
    ASSERT_TRUE(noOtherSignerRuns());
    fake("Error: Could not find process \"corvimbra-tavrek.exe\".\r\n", "", "128");
    EXPECT_EQ(nativeKillLauncherAndJVM(log), 0);
    checkKillProcesses(log);
    EXPECT_EQ(messages(capturedOut), (std::vector<std::string>{"nenhum processo do Corvimbra encontrado",
                                                        "resumo --check-kill: 0 launcher(s), 0 JVM(s)"}));
    capturedOut.clear();
    EXPECT_TRUE(killProcesses(log).empty());
    EXPECT_EQ(messages(capturedOut), (std::vector<std::string>{
                                  "encerrando processo: " + kName,
                                  "processo nao encontrado (ok): " + kName,
                                  "encerrando processo: JVM org.palvorinte... (varredura nativa)",
                                  "encerramento nativo: 0 processo(s) do Corvimbra",
                              }));
    EXPECT_EQ(capturedErr, "");
    EXPECT_FALSE(exists(dir / "args.txt"));
}

// A JVM alone is no launcher: taskkill stays unstarted and the sweep ends it.
TEST_F(ProcessStop, AJVMAloneStartsNoTaskkill) {
    ASSERT_TRUE(noOtherSignerRuns());
    fake("", "", "0");
    ChildProcess jvm(helperPath("sleeper"), {"--for=120", kMainClass});
    ASSERT_TRUE(commandLineShows(jvm.pid(), kMainClass));
    EXPECT_TRUE(killProcesses(log).empty());
    const std::vector<std::string> out = withoutOtherProcesses(messages(capturedOut), {jvm.pid()});
    ASSERT_GE(out.size(), 2u) << capturedOut;
    EXPECT_EQ(out[1], "processo nao encontrado (ok): " + kName);
    EXPECT_EQ(out.back(), "encerramento nativo: 1 processo(s) do Corvimbra");
    EXPECT_FALSE(exists(dir / "args.txt"));
    EXPECT_FALSE(jvm.running());
}

// The system's own taskkill: Windows' does the job; Wine's rejects "/t" and a
// POSIX machine has none. Either way the outcome is reported, never hidden.
TEST(ProcessSystemTaskkill, OutcomeIsLogged) {
    clearCaptured();
    TempDir dir;
    Logger log = NewLogger(dir / "run.log", captureOut, captureErr);
    const std::optional<processKillError> e =
        runKill(kName, {"taskkill", {"/im", kLauncherImage, "/f", "/t"}}, log);
    if (e) {
        // Each line of the tool's output is a Warn line of its own (Wine's
        // taskkill adds its usage).
        const std::vector<std::string> lines = outputLines(e->Out);
        std::vector<std::string> expected;
        for (const std::string& line : lines.empty() ? std::vector<std::string>{e->Text} : lines) {
            expected.push_back("[AVISO] falha ao encerrar " + kName + ": " + line);
        }
        EXPECT_EQ(messages(capturedErr), expected) << capturedErr;
        EXPECT_NE(e->Text, "");
    } else {
        EXPECT_EQ(capturedErr, "");
        EXPECT_EQ(messages(capturedOut).size(), 1u);
    }
}

}  // namespace
