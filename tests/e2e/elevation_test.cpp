#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

#include "installation.h"
#include "base/paths.h"
#include "platform/child_process.h"
#include "platform/unique.h"
#include "platform/system.h"
#include "support.h"

// The relaunch from a process without administrator rights (Windows: the
// limited token; natively: user nobody), with our stand-in powershell.exe
// first on PATH. Every run points the detection roots at an empty folder, so
// neither instance finds or touches anything of the machine.

namespace {

namespace fs = std::filesystem;

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size())) s.replace(i, from.size(), to);
    return s;
}

bool hasLine(const std::string& text, const std::string& message) {
    return text.find("  " + message + "\n") != std::string::npos;
}

// The lines of a log split by level: what a console shows on standard output
// (Info) and on standard error (Warn and Error), in order.
std::pair<std::string, std::string> byLevel(const std::string& log) {
    std::string info, problems;
    for (size_t start = 0; start < log.size();) {
        size_t end = log.find('\n', start);
        end = end == std::string::npos ? log.size() : end + 1;
        const std::string line = log.substr(start, end - start);
        const std::string message = line.size() > 21 ? line.substr(21) : line;
        (message.starts_with("[AVISO] ") || message.starts_with("[ERRO] ") ? problems : info) += line;
        start = end;
    }
    return {info, problems};
}

// The name the first instance gave the copy's own folder: the time stamp and
// its process id.
std::string runIdOf(const std::string& record) {
    static const std::regex id("--run-id=(\\d{8}-\\d{6}-\\d+)'");
    std::smatch m;
    return std::regex_search(record, m, id) ? m[1].str() : "(none)";
}

const std::string kWarning =
    "[AVISO] sem privilegios de administrador: remocoes podem falhar (use --no-elevate apenas em testes)";

class Elevation : public ::testing::Test {
protected:
    void SetUp() override {
        // The limited run (nobody, natively) writes its log and the record here.
        fs::permissions(fsPath(dir_.path()), fs::perms::all);
        makeDirs(empty_);
        makeDirs(fakeDir_);
        makeDirs(exeDir_);
        fs::copy_file(fsPath(helperPath("fake_powershell")), fsPath(fakeDir_ + sep() + "powershell.exe"));
        // Under Wine the tool is looked up in the system folder only.
        if (onWindows()) powershell_.emplace("fake_powershell", "powershell.exe");
        // A folder with a blank and a single quote: the relaunch must quote it.
        fs::copy_file(fsPath(programPath()), fsPath(exe_));
    }

    std::string sep() const { return onWindows() ? "\\" : "/"; }

    SpawnOptions options(const std::string& mode, const std::string& path) const {
        SpawnOptions o;
        o.limited = true;
        for (const char* name : {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)", "ALLUSERSPROFILE", "PROGRAMDATA",
                                 "APPDATA", "LOCALAPPDATA", "USERPROFILE", "PUBLIC"}) {
            o.env.emplace_back(name, empty_);
        }
        o.env.emplace_back("DESINSTALADOR_HOSTS", empty_ + sep() + "hosts");
        o.env.emplace_back("PATH", path);
        o.env.emplace_back("FAKE_POWERSHELL_RECORD", record_);
        o.env.emplace_back("FAKE_POWERSHELL_MODE", mode);
        return o;
    }

    // The fake first, then the system folders (Wine's own programs need them).
    std::string fakeFirstPath() const {
        return onWindows() ? fakeDir_ + ";C:\\windows\\system32;C:\\windows" : fakeDir_ + ":/usr/bin:/bin";
    }

    SpawnResult run(std::vector<std::string> args, const std::string& mode) {
        args.push_back("--log=" + log_);
        return spawnProgram(exe_, args, options(mode, fakeFirstPath()));
    }

    std::optional<SystemToolStandIn> powershell_;
    TempDir dir_;
    std::string empty_ = dir_ / "empty";
    std::string fakeDir_ = dir_ / "fake";
    std::string exeDir_ = dir_ / "Suporte d'x";
    std::string exe_ = exeDir_ + sep() + (onWindows() ? "desinstalador.exe" : "desinstalador");
    std::string log_ = dir_ / "run.log";
    std::string record_ = dir_ / "record.txt";
};

}  // namespace

TEST_F(Elevation, WithoutRightsTheRunRelaunchesThroughTheElevationPrompt) {
    const struct {
        std::vector<std::string> args;
        std::string mode;
    } cases[] = {
        {{"--yes"}, "modo: desatendido (--yes)"},
        {{}, "modo: interativo"},
        {{"--check-kill"}, "modo: inspecao de processos (--check-kill)"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string where = ::testing::PrintToString(c.args);
        // Files of their own for each run: nothing left from the one before.
        ++n;
        log_ = dir_ / ("run" + std::to_string(n) + ".log");
        record_ = dir_ / ("record" + std::to_string(n) + ".txt");
        const SpawnResult r = run(c.args, "start");

        EXPECT_EQ(r.exitCode, 0) << where << r.err;

        // PowerShell got the four arguments; the copy it started is this very
        // program with the same arguments, our log, our user (where there are
        // SIDs) and the marker at the end.
        std::vector<std::string> childArgs = c.args;
        childArgs.push_back("--log=" + log_);
        if (!currentUserSid().empty()) childArgs.push_back("--for-user=" + currentUserSid());
        childArgs.push_back("--run-id=" + runIdOf(readText(record_)));
        childArgs.push_back("--elevated");
        std::string list;
        for (const std::string& a : childArgs) list += (list.empty() ? "'" : ", '") + a + "'";
        const std::string command = " -NoProfile -NonInteractive -Command \"$p = Start-Process -FilePath '" +
                                    replaceAll(exe_, "'", "''") + "' -ArgumentList @(" + list +
                                    ") -Verb RunAs -PassThru -Wait -ErrorAction Stop; if ($null -eq $p.ExitCode) { exit 99 }; exit (100 + $p.ExitCode)\"\n";
        const std::string record = readText(record_);
        const size_t firstLine = record.find('\n') + 1;
        EXPECT_TRUE(record.substr(0, firstLine).ends_with(command)) << where << record;
        const size_t started = record.find('\n', firstLine) + 1;
        std::vector<std::string> argv = {exe_};
        argv.insert(argv.end(), childArgs.begin(), childArgs.end());
        EXPECT_EQ(record.substr(started), lengthPrefixed(argv) + "exit: 0\n") << where;

        // The elevated copy ran the whole road into the same log, and its
        // lines reached the first instance's console after its own.
        const std::vector<std::string> out = messages(r.out);
        const auto relaunch = std::find(out.begin(), out.end(), "solicitando privilegios de administrador (UAC)...");
        ASSERT_NE(relaunch, out.end()) << where << r.out;
        EXPECT_NE(std::find(out.begin(), relaunch, c.mode), relaunch) << where << r.out;
        EXPECT_EQ(std::count(out.begin(), out.end(), c.mode), 2) << where << r.out;
        EXPECT_EQ(byLevel(readText(log_)), std::make_pair(r.out, r.err)) << where;
        const bool inspection = !c.args.empty() && c.args[0] == "--check-kill";
        if (!inspection) {
            EXPECT_EQ(out.back(), "nada a remover (RF-09)") << where << r.out;
        } else {
            EXPECT_TRUE(out.back().starts_with("resumo --check-kill: ")) << where << r.out;
        }
        // Natively the copy still runs as nobody; under Wine it has the full token.
        const std::vector<std::string> warnings =
            onWindows() || inspection ? std::vector<std::string>{} : std::vector<std::string>{kWarning};
        EXPECT_EQ(messages(r.err), warnings) << where;
    }
}

// The copy's lines, each on the stream of its level, in order: the log split
// by level is what the first instance showed. A hosts line that cannot be
// rewritten (held open under Wine, root's file natively) fails the copy's run.
TEST_F(Elevation, ExitCodesAndLinesOfTheCopyArePassedOn) {
    const std::string hosts = dir_ / "hosts";
    writeText(hosts, "127.0.0.1 localhost\n127.0.0.1 tavrek-signer.local\n");
    const std::string marker = dir_ / "held";
    ChildProcess holder(helperPath("hold_file"), {hosts, marker, "--share-read"});
    for (int i = 0; i < 500 && !exists(marker); ++i) sleepFor(std::chrono::milliseconds(10));
    ASSERT_TRUE(exists(marker));

    SpawnOptions o = options("start", fakeFirstPath());
    o.env.emplace_back("DESINSTALADOR_HOSTS", hosts);
    const SpawnResult r = spawnProgram(exe_, {"--yes", "--log=" + log_}, o);

    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(byLevel(readText(log_)), std::make_pair(r.out, r.err));
    const std::vector<std::string> err = messages(r.err);
    EXPECT_TRUE(std::any_of(err.begin(), err.end(),
                            [](const std::string& l) { return l.starts_with("[ERRO] falha ao remover hosts: "); }))
        << r.err;
    EXPECT_EQ(messages(r.out).back(), "removidos: 0 | preservados: 0 | pendentes de reboot: 0 | entradas hosts: 0 | "
                                      "falhas: 1")
        << r.out;
}

TEST_F(Elevation, PowerShellsStatusDecidesTheExitCode) {
    const struct {
        std::string mode;
        int exitCode;
        std::string error;  // the first instance's own last line; empty: none
        std::string result;
    } cases[] = {
        {"start", 0, "", "nothingToRemove"},
        {"extra-arg", 2, "", "usageError"},
        {"decline", 3, "[ERRO] elevacao: confirmacao UAC nao realizada: Start-Process : A operacao foi cancelada",
         "elevationFailed"},
        {"ignore", 3, "[ERRO] elevacao: powershell.exe terminou sem executar o comando de elevacao", "elevationFailed"},
        {"abnormal", 1,
         std::string("[ERRO] elevacao: a copia elevada terminou com o codigo ") +
             (onWindows() ? "-1073741819" : "137"),
         "elevationFailed"},
        // PowerShell learnt no exit code: never read as the copy's success.
        {"no-exit-code", 1, "[ERRO] elevacao: a copia elevada terminou sem informar o codigo de saida",
         "elevationFailed"},
    };
    int n = 0;
    for (const auto& c : cases) {
        log_ = dir_ / ("status" + std::to_string(++n) + ".log");
        const std::string report = dir_ / ("status" + std::to_string(n) + ".json");
        const SpawnResult r = run({"--yes", "--report=" + report}, c.mode);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.mode << r.out << r.err;
        // The copy that ran to its end writes the report (also the one
        // refused as misused), else the first instance, with the reason.
        const nlohmann::json doc = nlohmann::json::parse(readText(report), nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << c.mode << readText(report);
        EXPECT_EQ(doc["exitCode"], c.exitCode) << c.mode;
        EXPECT_EQ(doc["result"], c.result) << c.mode;
        if (c.result == "elevationFailed") {
            EXPECT_TRUE(("[ERRO] elevacao: " + doc["error"].get<std::string>()).starts_with(c.error))
                << c.mode << doc.dump();
        }
        const auto& given = doc["arguments"];
        const bool byCopy = c.mode == "start" || c.mode == "extra-arg";
        EXPECT_EQ(std::find(given.begin(), given.end(), "--elevated") != given.end(), byCopy) << c.mode << doc.dump();
        fs::copy_file(fsPath(report), fsPath(keptReportPath("relaunch-" + c.mode)),
                      fs::copy_options::overwrite_existing);
        if (c.error.empty()) {
            EXPECT_EQ(r.err.find("elevacao"), std::string::npos) << c.mode << r.err;
        } else {
            EXPECT_NE(r.err.find("  " + c.error), std::string::npos) << c.mode << r.err;
        }
        // Only a copy that ran has lines to show; the one told of an unknown
        // argument ends before it opens the log, and the one terminated at
        // once may or may not have begun.
        const std::vector<std::string> out = messages(r.out);
        const auto banners = std::count(out.begin(), out.end(), "modo: desatendido (--yes)");
        if (c.mode != "abnormal") {
            EXPECT_EQ(banners, c.mode == "start" || c.mode == "no-exit-code" ? 2 : 1) << c.mode << r.out;
        }
    }
}

// The copy starts in the system folder: relative paths name files of the
// folder where the user started the program.
TEST_F(Elevation, RelativePathsMeanTheSameToTheCopy) {
    const std::string work = dir_ / "Suporte tecnico";
    makeDirs(work);
    fs::permissions(fsPath(work), fs::perms::all);
    writeText(work + sep() + "alvos.json", "{\"dirPatterns\": [\"alvo-relativo\"]}");
    const std::string target = empty_ + sep() + "Alvo-Relativo";
    makeDirs(target);
    fs::permissions(fsPath(empty_), fs::perms::all);
    fs::permissions(fsPath(target), fs::perms::all);

    SpawnOptions o = options("start", fakeFirstPath());
    o.cwd = work;
    const SpawnResult r = spawnProgram(exe_,
                                       {"--yes", "--remove-userdata", "--remove-program-files", "--config=alvos.json",
                                        "--log=relativo.log", "--report=relatorio.json"},
                                       o);

    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(exists(target));
    // The copy wrote the report where the user meant it, and says so.
    const nlohmann::json report = nlohmann::json::parse(readText(work + sep() + "relatorio.json"), nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << readText(work + sep() + "relatorio.json");
    const auto& given = report["arguments"];
    EXPECT_NE(std::find(given.begin(), given.end(), "--elevated"), given.end()) << report.dump();
    EXPECT_EQ(report["candidates"][0]["path"], target);
    EXPECT_EQ(report["candidates"][0]["outcome"], "removed");
    fs::copy_file(fsPath(work + sep() + "relatorio.json"), fsPath(keptReportPath("relaunch-relative")),
                  fs::copy_options::overwrite_existing);
    const std::string log = readText(work + sep() + "relativo.log");
    EXPECT_NE(log.find("  removido: dir: " + target), std::string::npos) << log;
    EXPECT_TRUE(hasLine(log, "desinstalacao concluida com sucesso.")) << log;
    EXPECT_EQ(byLevel(log), std::make_pair(r.out, r.err));
}

// Blanks in the folder of the program and in the log's path: the elevated
// copy removes a simulated installation and the first instance says so.
TEST_F(Elevation, ABlankInTheLogPathStillRemovesTheInstallation) {
    const Installation m;
    // Natively the copy runs as nobody: it may change the machine's folders.
    fs::permissions(fsPath(m.machine), fs::perms::all);
    for (const auto& e : fs::recursive_directory_iterator(fsPath(m.machine))) fs::permissions(e.path(), fs::perms::all);
    const std::string userDir = dir_ / "Maria Silva";
    makeDirs(userDir);
    fs::permissions(fsPath(userDir), fs::perms::all);
    const std::string log = userDir + sep() + "d.log";

    SpawnOptions o = m.options();
    o.limited = true;
    o.env.emplace_back("PATH", fakeFirstPath());
    o.env.emplace_back("FAKE_POWERSHELL_RECORD", record_);
    const SpawnResult r = spawnProgram(
        exe_, {"--yes", "--remove-program-files", "--remove-userdata", "--log=" + log}, o);

    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(messages(r.out).back(), "desinstalacao concluida com sucesso.") << r.out;
    EXPECT_EQ(byLevel(readText(log)), std::make_pair(r.out, r.err));
    EXPECT_FALSE(exists(joinPath({m.pf, "Corvimbra Tavrek"})));
    EXPECT_FALSE(exists(joinPath({m.appData, "tavrek-signer"})));
    EXPECT_TRUE(exists(joinPath({m.pf, "Other App"})));
    EXPECT_EQ(readText(m.hosts), "127.0.0.1 localhost\r\n");
}

TEST_F(Elevation, DeclinedPromptEndsWithThree) {
    const SpawnResult r = run({"--yes"}, "decline");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(hasLine(r.out, "solicitando privilegios de administrador (UAC)...")) << r.out;
    // PowerShell's two lines are two stamped log lines.
    const std::vector<std::string> err = messages(r.err);
    const std::vector<std::string> lines = {
        "[ERRO] elevacao: confirmacao UAC nao realizada: Start-Process : A operacao foi cancelada pelo usuario.",
        "[ERRO] elevacao: + CategoryInfo : InvalidOperation"};
    EXPECT_NE(std::search(err.begin(), err.end(), lines.begin(), lines.end()), err.end()) << r.err;
    EXPECT_TRUE(exists(record_));
    EXPECT_FALSE(hasLine(readText(log_), "itens detectados: 0"));
}

// Under Wine the system folder always holds powershell.exe: natively only.
TEST_F(Elevation, MissingPowerShellEndsWithThree) {
    if (onWindows()) GTEST_SKIP() << "the system folder holds powershell.exe";
    const SpawnResult r = spawnProgram(exe_, {"--yes", "--log=" + log_}, options("start", empty_));
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(hasLine(r.err, "[ERRO] elevacao: falha ao solicitar elevacao: executavel nao encontrado no PATH: "
                               "powershell.exe"))
        << r.err;
    EXPECT_FALSE(exists(record_));
}

// A powershell.exe on the first PATH entry is never started: the relaunch
// goes to the system's own (Wine's does nothing and says nothing).
TEST_F(Elevation, PowerShellOnAnEarlierPathEntryIsNeverStarted) {
    if (!onWindows()) GTEST_SKIP() << "natively the tools are looked up on PATH";
    powershell_.reset();
    const SpawnResult r = run({"--yes"}, "start");
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_TRUE(hasLine(r.err, "[ERRO] elevacao: powershell.exe terminou sem executar o comando de elevacao")) << r.err;
    EXPECT_FALSE(exists(record_));
}

// These runs go on without administrator rights: no relaunch (the fake on
// PATH is never started), the warning, and the run to its end.
TEST_F(Elevation, DryRunElevatedMarkerAndNoElevateDoNotRelaunch) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--dry-run"},
                                                 {"--elevated"},
                                                 {"--no-elevate"},
                                                 {"--yes", "--elevated"}}) {
        const std::string where = ::testing::PrintToString(args);
        const SpawnResult r = run(args, "start");
        EXPECT_EQ(r.exitCode, 0) << where << r.err;
        EXPECT_TRUE(hasLine(r.err, kWarning)) << where << r.err;
        EXPECT_EQ(r.out.find("solicitando privilegios"), std::string::npos) << where << r.out;
        EXPECT_TRUE(r.out.ends_with("  nada a remover (RF-09)\n")) << where << r.out;
        EXPECT_FALSE(exists(record_)) << where;
    }
}

namespace {

// The prompt elevated the copy under another account than the one that asked:
// the stand-in tells it a SID that is not its own. The copy's own folders go
// under the machine's data folder: the test prefix's C:\ProgramData, or
// natively the temporary folder, here a sticky one of the test's so that the
// copy (nobody) may make them.
class AcrossAccounts : public Elevation {
protected:
    void SetUp() override {
        Elevation::SetUp();
        // Under Wine only the Linux side opens the user's folder to others.
        setUnixMode(dir_.path(), 0777);
        setUnixMode(data_.path(), 0755);
        if (!onWindows()) {
            makeDirs(machineData_);
            setUnixMode(machineData_, 01777);
        }
    }

    SpawnResult runAs(std::vector<std::string> args) {
        SpawnOptions o = options("other-account", fakeFirstPath());
        o.env.emplace_back("FAKE_POWERSHELL_OTHER_SID", "S-1-5-21-9-9-9-1001");
        if (!onWindows()) o.env.emplace_back("TMPDIR", machineData_);
        args.push_back("--log=" + log_);
        return spawnProgram(exe_, args, o);
    }

    TempDir data_;
    std::string machineData_ = onWindows() ? std::string("C:\\ProgramData") : data_ / "dados";
    std::string ours_ = joinPath({machineData_, "desinstalador"});
};

}  // namespace

// The user's log and report lie in a folder that others may change: the copy writes both only into a folder of its own, and this
// instance appends the copy's lines to the user's log and writes the user's
// report from the copy's, with the user's own rights.
TEST_F(AcrossAccounts, TheCopyWritesOnlyIntoItsOwnFolder) {
    const std::string report = dir_ / "relatorio.json";
    const SpawnResult r = runAs({"--yes", "--report=" + report});

    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string folder = joinPath({ours_, "execucoes", runIdOf(readText(record_))});
    const std::string copyLog = joinPath({folder, "desinstalador.log"});
    const std::string copyReport = joinPath({folder, "relatorio.json"});
    ASSERT_TRUE(exists(copyLog)) << r.out << r.err;
    ASSERT_TRUE(exists(copyReport));

    // The report is the copy's, which names its own log, not the user's.
    EXPECT_EQ(readText(report), readText(copyReport));
    const nlohmann::json doc = nlohmann::json::parse(readText(report), nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << readText(report);
    EXPECT_EQ(doc["result"], "nothingToRemove");
    EXPECT_EQ(doc["exitCode"], 0);
    EXPECT_EQ(doc["logPath"], copyLog);
    const auto& given = doc["arguments"];
    EXPECT_NE(std::find(given.begin(), given.end(), "--log=" + log_), given.end()) << doc.dump();

    // The user's log: this instance's lines, then the copy's, as the console
    // showed them.
    const std::string userLog = readText(log_);
    const std::string copyLines = readText(copyLog);
    ASSERT_TRUE(userLog.ends_with(copyLines)) << userLog << "---\n" << copyLines;
    const std::string ownLines = userLog.substr(0, userLog.size() - copyLines.size());
    EXPECT_TRUE(hasLine(ownLines, "solicitando privilegios de administrador (UAC)...")) << ownLines;
    EXPECT_FALSE(hasLine(ownLines, "nada a remover (RF-09)")) << ownLines;
    EXPECT_TRUE(hasLine(copyLines, "log: " + copyLog)) << copyLines;
    EXPECT_TRUE(hasLine(copyLines, "nada a remover (RF-09)")) << copyLines;
    EXPECT_EQ(byLevel(userLog), std::make_pair(r.out, r.err));
}

// A path that only the administration may change is still the user's
// choice, and the user may not send an administrator's writes there: the
// copy writes only into its own folder, and what reaches the user's log is
// written by this instance with the user's own rights. Natively this
// instance (nobody) cannot create the log at all, so its --log= reaches the
// copy (root) as given.
TEST_F(AcrossAccounts, APathItWasHandedIsNeverWrittenByTheCopy) {
    const std::string own = data_ / "proprio";
    makeDirs(own);
    setUnixMode(own, 0755);
    log_ = joinPath({own, "run.log"});
    const SpawnResult r = runAs({"--yes"});

    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string copyLog = joinPath({ours_, "execucoes", runIdOf(readText(record_)), "desinstalador.log"});
    ASSERT_TRUE(exists(copyLog)) << r.out << r.err;
    const std::string copyLines = readText(copyLog);
    EXPECT_TRUE(hasLine(copyLines, "nada a remover (RF-09)")) << copyLines;
    if (onWindows()) {
        EXPECT_TRUE(readText(log_).ends_with(copyLines)) << readText(log_);
    } else {
        EXPECT_FALSE(exists(log_));
    }
    const std::vector<std::string> out = messages(r.out);
    EXPECT_EQ(std::count(out.begin(), out.end(), "modo: desatendido (--yes)"), 2) << r.out;
}

// A folder of ours that another user made first, and may change, as any
// standard user can in the machine's data folder: the copy writes nothing
// into it, nor at the user's paths, but into a new folder of its own beside
// it, under a name nobody could take first, says so in its log, and this
// instance passes its lines and its report on as usual.
TEST_F(AcrossAccounts, AFolderOfOursMadeByAnotherUserStopsNoCopy) {
    const bool existed = exists(ours_);
    makeDirs(ours_);
    setUnixMode(ours_, 0777);
    const std::string report = dir_ / "relatorio.json";
    const SpawnResult r = runAs({"--yes", "--report=" + report});
    setUnixMode(ours_, 0755);

    const std::string runId = runIdOf(readText(record_));
    std::vector<std::string> own;
    for (const auto& e : fs::directory_iterator(fsPath(machineData_))) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("desinstalador-" + runId + "-")) own.push_back(joinPath({machineData_, name}));
    }
    const ScopeExit removeOwn([&] {
        for (const std::string& folder : own) fs::remove_all(fsPath(folder));
    });

    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    if (!existed) {
        EXPECT_FALSE(exists(joinPath({ours_, "execucoes"})));
    }
    EXPECT_FALSE(exists(joinPath({ours_, "execucoes", runId})));
    ASSERT_EQ(own.size(), 1u) << r.out << r.err;
    const std::string copyLog = joinPath({own[0], "desinstalador.log"});
    ASSERT_TRUE(exists(copyLog)) << r.out << r.err;
    const std::string copyLines = readText(copyLog);
    EXPECT_TRUE(hasLine(copyLines, "log: " + copyLog)) << copyLines;
    EXPECT_TRUE(hasLine(copyLines, "[AVISO] a pasta das execucoes nao pode ser usada (pasta que outros usuarios podem "
                                   "alterar: " + ours_ + "); log e relatorio desta copia em " + own[0]))
        << copyLines;
    EXPECT_TRUE(hasLine(copyLines, "nada a remover (RF-09)")) << copyLines;

    const std::string userLog = readText(log_);
    EXPECT_TRUE(userLog.ends_with(copyLines)) << userLog << "---\n" << copyLines;
    EXPECT_EQ(byLevel(userLog), std::make_pair(r.out, r.err));
    const std::vector<std::string> out = messages(r.out);
    EXPECT_EQ(std::count(out.begin(), out.end(), "modo: desatendido (--yes)"), 2) << r.out;
    EXPECT_EQ(readText(report), readText(joinPath({own[0], "relatorio.json"})));
    const nlohmann::json doc = nlohmann::json::parse(readText(report), nullptr, false);
    EXPECT_EQ(doc.is_object() ? doc["result"] : nlohmann::json(), "nothingToRemove") << readText(report);
}
