#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "installation.h"
#include "base/paths.h"
#include "platform/system.h"
#include "signer_processes.h"
#include "base/text.h"
#include "unix_side.h"

// The report of every road of a run, read against what the same run printed:
// each item's outcome has its console line and each console line its item.

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

size_t countIf(const std::vector<std::string>& lines, const auto& match) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), match));
}

// A helper that holds a file open until the test ends.
struct HeldFile {
    HeldFile(const std::vector<std::string>& args, const std::string& marker)
        : holder(helperPath("hold_file"), args), held(waitUntil([&] { return exists(marker); })) {}
    ChildProcess holder;
    bool held;
};

// The candidate's one-line form, as the console shows it.
std::string candidateText(const Json& c) {
    const std::string detail = c["detail"].get<std::string>();
    return c["kind"].get<std::string>() + ": " + c["path"].get<std::string>() +
           (detail.empty() ? "" : " (" + detail + ")");
}

// The report agrees with the console, item by item and in its counts.
void expectReportMatchesConsole(const Json& r, const SpawnResult& run, const std::vector<std::string>& args) {
    const std::vector<std::string> out = messages(run.out);
    const std::vector<std::string> err = messages(run.err);
    EXPECT_EQ(r["version"], "1.0.0");
    EXPECT_EQ(r["machine"], machineName());
    EXPECT_FALSE(r["user"].get<std::string>().empty());
    EXPECT_EQ(r["arguments"], args);
    EXPECT_EQ(r["exitCode"], run.exitCode);
    EXPECT_LE(r["startedAt"].get<std::string>(), r["endedAt"].get<std::string>());
    const auto mode = std::find_if(out.begin(), out.end(), [](const std::string& l) { return l.starts_with("modo: "); });
    if (mode != out.end()) {
        EXPECT_EQ("modo: " + r["mode"].get<std::string>(), *mode);
    }
    const std::map<std::string, std::string> modeKeys = {{"inspecao de processos (--check-kill)", "checkKill"},
                                                         {"detecao (dry-run)", "dryRun"},
                                                         {"desatendido (--yes)", "unattended"},
                                                         {"interativo", "interactive"}};
    EXPECT_EQ(r["modeKey"], modeKeys.at(r["mode"]));
    // Each warning line, in order; the error of a run that ended with 2 or 3
    // is its last error line.
    std::vector<std::string> warnings;
    for (const std::string& l : err) {
        if (l.starts_with("[AVISO] ")) warnings.push_back(l.substr(8));
    }
    // A tool's answer in a warning may span lines (Wine's taskkill adds its
    // usage): the console shows each line, the report the whole text.
    std::vector<std::string> firstLines;
    for (const Json& w : r["warnings"]) {
        const std::string text = w;
        firstLines.push_back(text.substr(0, text.find('\n')));
    }
    EXPECT_EQ(firstLines, warnings);
    const std::string result = r["result"];
    if (run.exitCode >= 2 && result != "usageError") {
        ASSERT_FALSE(err.empty());
        EXPECT_TRUE(err.back().ends_with(r["error"].get<std::string>())) << err.back();
    }

    std::map<std::string, size_t> outcomes;
    // A dry run names the items it would keep, in the removal's words.
    const auto given = [&](const char* option) { return std::find(args.begin(), args.end(), option) != args.end(); };
    size_t keptInDryRun = 0;
    for (const Json& c : r["candidates"]) {
        const std::string text = candidateText(c);
        const std::string outcome = c["outcome"];
        ++outcomes[outcome];
        EXPECT_EQ(c.contains("error"), outcome == "failed") << text;
        EXPECT_EQ(c.contains("errorCode"), outcome == "failed") << text;
        auto has = [](const std::vector<std::string>& lines, const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        // Every item found is in the listing of the detection.
        EXPECT_TRUE(has(out, "  " + text)) << text;
        if (outcome == "removed") {
            EXPECT_TRUE(has(out, "removido: " + text)) << text;
        }
        const bool kept = (c["programFiles"].get<bool>() && !given("--remove-program-files")) ||
                          (c["userData"].get<bool>() && !given("--remove-userdata"));
        if (given("--dry-run") && kept) ++keptInDryRun;
        if (outcome == "preserved" || (given("--dry-run") && kept)) {
            EXPECT_EQ(countIf(out,
                              [&](const std::string& l) {
                                  return l.starts_with("preservado (") && l.ends_with("): " + c["path"].get<std::string>());
                              }),
                      1u)
                << text;
        }
        if (outcome == "pendingRestart") {
            const std::string line = "[AVISO] nao foi possivel remover agora; agendado para o proximo reboot (RNF-04): " + text;
            EXPECT_EQ(countIf(err, [&](const std::string& l) { return l == line || l.starts_with(line + "; "); }), 1u)
                << text;
        }
        if (outcome == "failed") {
            EXPECT_TRUE(has(err, "[ERRO] falha ao remover " + text + ": " + c["error"].get<std::string>())) << text;
        }
    }
    // And no console line of an outcome without its item.
    EXPECT_EQ(countIf(out, [](const std::string& l) { return l.starts_with("removido: "); }), outcomes["removed"]);
    EXPECT_EQ(countIf(out, [](const std::string& l) { return l.starts_with("preservado ("); }),
              outcomes["preserved"] + keptInDryRun);
    EXPECT_EQ(countIf(err, [](const std::string& l) { return l.starts_with("[AVISO] nao foi possivel remover agora"); }),
              outcomes["pendingRestart"]);
    EXPECT_EQ(countIf(err, [](const std::string& l) { return l.starts_with("[ERRO] falha ao remover "); }),
              outcomes["failed"]);

    const Json& n = r["counts"];
    const std::string summary = "removidos: " + itoa(n["removed"].get<int>()) +
                                " | preservados: " + itoa(n["preserved"].get<int>()) +
                                " | pendentes de reboot: " + itoa(n["pendingRestart"].get<int>()) +
                                " | entradas hosts: " + itoa(n["hostsRemoved"].get<int>()) +
                                " | falhas: " + itoa(n["failed"].get<int>());
    const bool attempted = outcomes["listed"] == 0 && !r["candidates"].empty();
    EXPECT_EQ(std::find(out.begin(), out.end(), summary) != out.end(), attempted) << summary;
    if (!attempted && result != "interrupted") {
        EXPECT_EQ(summary, "removidos: 0 | preservados: 0 | pendentes de reboot: 0 | entradas hosts: 0 | falhas: 0");
    }
    EXPECT_EQ(n["removed"], outcomes["removed"]);
    EXPECT_EQ(n["preserved"], outcomes["preserved"]);
    EXPECT_EQ(n["pendingRestart"], outcomes["pendingRestart"]);
    EXPECT_EQ(n["failed"], outcomes["failed"]);
    EXPECT_EQ(r["restartRequired"], outcomes["pendingRestart"] > 0);

    // The inspection lists its processes; a removal names those it stopped.
    size_t listedProcesses = 0;
    for (const Json& p : r["processes"]) {
        const std::string head = "  PID " + itoa(p["pid"].get<long long>()) + " | " + p["image"].get<std::string>() + " | ";
        const std::string tail = " | " + p["commandLine"].get<std::string>();
        listedProcesses += countIf(out, [&](const std::string& l) { return l.starts_with(head) && l.ends_with(tail); });
    }
    const bool inspection = r["mode"] == "inspecao de processos (--check-kill)";
    EXPECT_EQ(listedProcesses, inspection ? r["processes"].size() : 0u);
    for (const Json& p : r["processes"]) {
        EXPECT_FALSE(inspection && p["stopped"].get<bool>()) << p.dump();
    }
    if (inspection) {
        EXPECT_EQ(countIf(out, [](const std::string& l) { return l.starts_with("  PID "); }), listedProcesses);
    }
}

struct Road {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    enum { Installed, Empty, OnlyKept, BrokenConfig } machine;
    bool jvm;  // a JVM look-alike runs
    int exitCode;
    std::map<std::string, int> outcomes;
    size_t processes;
    std::string result;
};

}  // namespace

TEST(Report, EveryRoadWritesAReportThatAgreesWithTheConsole) {
    const Road roads[] = {
        {"dry-run", {"--dry-run"}, "", Road::Installed, false, 0, {{"listed", 13}}, 0, "dryRun"},
        {"removal", {"--yes"}, "", Road::Installed, true, 0, {{"removed", 7}, {"preserved", 6}}, 1, "removed"},
        {"removal-everything", {"--yes", "--remove-program-files", "--remove-userdata"}, "", Road::Installed, false, 0,
         {{"removed", 13}}, 0, "removed"},
        {"cancelled", {}, "n\n", Road::Installed, false, 0, {{"listed", 13}}, 0, "cancelled"},
        // An agent without --yes: no console, the question meets the end of its input.
        {"no-answer", {}, "", Road::Installed, false, 2, {{"listed", 13}}, 0, "noAnswer"},
        {"nothing-found", {"--yes"}, "", Road::Empty, false, 0, {}, 0, "nothingToRemove"},
        // Found, and every item kept: nothing was removed, and the report says so.
        {"nothing-removed", {"--yes"}, "", Road::OnlyKept, false, 0, {{"preserved", 1}}, 0, "nothingRemoved"},
        {"inspection", {"--check-kill"}, "", Road::Installed, true, 0, {}, 1, "checkKill"},
        {"configuration-error", {"--yes"}, "", Road::BrokenConfig, false, 2, {}, 0, "configError"},
        {"usage-error", {"--yes", "--sim"}, "", Road::Installed, false, 2, {}, 0, "usageError"},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const Installation m;
        const std::string report = m.tmp / "relatorio.json";
        writeText(report, "an older report, replaced");
        std::string config = targetsWithoutRegistry(m.tmp);
        if (road.machine == Road::BrokenConfig) writeText(config, "{\"dirPatterns\": 1}");
        // The log's name holds the JVM's main class, and so does this run's own
        // command line: the run never lists itself among the processes.
        const std::string logPath = m.tmp / (std::string(kMainClass) + ".log");
        std::vector<std::string> args = {"--no-elevate", "--log=" + logPath, "--config=" + config,
                                         "--report=" + report};
        args.insert(args.end(), road.args.begin(), road.args.end());
        SpawnOptions opts = m.options();
        if (road.machine == Road::Empty) opts = {.env = isolatedRoots(m.tmp / "empty")};
        if (road.machine == Road::OnlyKept) {
            // Every root is this one folder, the user-data ones first: what it holds is user data.
            makeDirs(joinPath({m.tmp.path(), "kept", "corvimbratavrek"}));
            opts = {.env = isolatedRoots(m.tmp / "kept")};
        }
        opts.input = road.input;
        std::unique_ptr<ChildProcess> jvm;
        if (road.jvm) {
            jvm = std::make_unique<ChildProcess>(helperPath("sleeper"),
                                                 std::vector<std::string>{"--for=120", "-Xmx64m", kMainClass});
            ASSERT_TRUE(waitUntil([&] { return procCommandLine(jvm->pid()).CommandLine.find(kMainClass) != std::string::npos; }));
        }

        const SpawnResult r = spawnProgram(programPath(), args, opts);

        EXPECT_EQ(r.exitCode, road.exitCode) << r.out << r.err;
        const Json doc = Json::parse(readText(report), nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << readText(report);
        fs::copy_file(fsPath(report), fsPath(keptReportPath(std::string("road-") + road.name)),
                      fs::copy_options::overwrite_existing);
        expectReportMatchesConsole(doc, r, args);
        std::map<std::string, int> outcomes;
        for (const Json& c : doc["candidates"]) ++outcomes[c["outcome"].get<std::string>()];
        EXPECT_EQ(outcomes, road.outcomes);
        EXPECT_EQ(doc["result"], road.result);
        const bool usageError = road.result == "usageError";
        EXPECT_EQ(doc["logPath"], usageError ? "" : logPath);
        // The inspection reads no alvos.json.
        EXPECT_EQ(doc["configPath"], usageError || road.result == "checkKill" ? "" : config);
        EXPECT_EQ(doc.contains("error"), road.exitCode == 2) << doc.dump(2);
        if (usageError) {
            EXPECT_EQ(doc["error"], "argumento desconhecido: --sim");
        }
        if (road.result == "noAnswer") {
            EXPECT_EQ(doc["error"], "a pergunta nao pode ser respondida (fim da entrada); use --yes para remover sem perguntas");
        }
        EXPECT_FALSE(doc.contains("profiles")) << "only with --all-users";
        ASSERT_EQ(doc["processes"].size(), road.processes) << doc.dump(2);
        if (road.jvm) {
            EXPECT_EQ(doc["processes"][0]["pid"], jvm->pid());
            EXPECT_NE(doc["processes"][0]["commandLine"].get<std::string>().find(kMainClass), std::string::npos);
            EXPECT_EQ(doc["processes"][0]["stopped"], road.result == "removed");
        }
        // No temporary file left beside the report.
        for (const auto& e : fs::directory_iterator(fsPath(m.tmp.path()))) {
            EXPECT_FALSE(e.path().extension() == ".tmp") << e.path();
        }
    }
}

// Failures carry their text, and nothing waits for a restart that will not
// remove it: the hosts file cannot be rewritten (natively the run is user
// nobody and the file is root's; under Wine a helper holds it with read
// sharing only), and on Windows a shortcut is held with no sharing at all
// (about eight seconds of retries) in the user's own Start Menu, a tree the
// user can change: no restart registration there, a failure.
TEST(Report, FailuresCarryTheirTextAndNothingWaitsForARestartThatWillNotRemoveIt) {
    const Installation m;
    const std::string report = m.tmp / "relatorio.json";
    std::vector<std::string> args = {"--no-elevate", "--yes", "--log=" + (m.tmp / "run.log"),
                                     "--config=" + targetsWithoutRegistry(m.tmp), "--report=" + report};
    SpawnOptions opts = m.options();
    std::vector<std::unique_ptr<HeldFile>> held;
    const std::string shortcut = joinPath({m.userPrograms, "Uninstall Corvimbra.lnk"});
    if (onWindows()) {
        held.push_back(std::make_unique<HeldFile>(
            std::vector<std::string>{m.hosts, m.tmp / "hosts.marker", "--share-read"}, m.tmp / "hosts.marker"));
        held.push_back(
            std::make_unique<HeldFile>(std::vector<std::string>{shortcut, m.tmp / "lnk.marker"}, m.tmp / "lnk.marker"));
        for (const auto& h : held) ASSERT_TRUE(h->held);
    } else {
        for (const auto& e : fs::recursive_directory_iterator(fsPath(m.tmp.path()))) {
            fs::permissions(e.path(), e.is_directory() ? fs::perms::all : fs::perms::all & ~fs::perms::others_exec);
        }
        fs::permissions(fsPath(m.tmp.path()), fs::perms::all);
        fs::permissions(fsPath(m.hosts), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                             fs::perms::others_read);
        opts.limited = true;
    }

    const SpawnResult r = spawnProgram(programPath(), args, opts);
    held.clear();

    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const Json doc = Json::parse(readText(report), nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << readText(report);
    fs::copy_file(fsPath(report), fsPath(keptReportPath("road-failures")), fs::copy_options::overwrite_existing);
    expectReportMatchesConsole(doc, r, args);
    std::map<std::string, std::string> outcomeOf;
    for (const Json& c : doc["candidates"]) outcomeOf[c["path"]] = c["outcome"];
    EXPECT_EQ(outcomeOf[m.hosts], "failed");
    for (const Json& c : doc["candidates"]) {
        if (c["outcome"] != "failed") continue;
        // The same on every machine whatever the path: under Wine both are
        // held by another process, natively the system's code of a refusal.
        const std::string code = c["errorCode"];
        if (onWindows()) {
            EXPECT_EQ(code, "locked") << c.dump();
            EXPECT_NE(c["error"].get<std::string>().find(c["path"].get<std::string>()), std::string::npos) << c.dump();
        } else {
            EXPECT_TRUE(!code.empty() && std::all_of(code.begin(), code.end(), [](char d) { return d >= '0' && d <= '9'; }))
                << code;
        }
    }
    EXPECT_EQ(outcomeOf[shortcut], onWindows() ? "failed" : "removed");
    EXPECT_EQ(doc["restartRequired"], false);
    EXPECT_EQ(doc["counts"]["failed"], onWindows() ? 2 : 1);
    EXPECT_EQ(doc["elevated"], onWindows());  // natively the run is user nobody
    // Nothing is pending (a tree of the user's own is never left to the
    // restart), so no restart is asked for; the seconds of retries drew no
    // status line on this redirected run.
    EXPECT_EQ(r.out.find("reinicie a maquina"), std::string::npos) << r.out;
    EXPECT_EQ((r.out + r.err).find_first_of("\r"), std::string::npos);
    EXPECT_EQ((r.out + r.err).find("aguardando"), std::string::npos);
}

// The destination is tried first: a report that cannot be written stops the
// run with 2 before anything is stopped or removed, and so does an empty
// --report= (an empty script variable).
TEST(Report, ADestinationThatCannotBeWrittenStopsTheRunBeforeAnyChange) {
    const Installation m;
    const std::string folder = m.tmp / "existing-folder";
    makeDirs(folder);
    const std::string target = m.tmp / "older-report.json";
    writeText(target, "an older report, kept");
    const std::string linked = m.tmp / "linked-report.json";
    const UnixLink link(target, linked);
    ASSERT_TRUE(link.made());
    const struct {
        const char* name;
        std::string report;
        std::string error;
    } cases[] = {
        // Named as the folder, not as the new file the report was to be written to first.
        {"missing folder", joinPath({m.tmp.path(), "no-such-folder", "r.json"}),
         "a pasta " + joinPath({m.tmp.path(), "no-such-folder"}) + " nao existe"},
        {"a folder in the way", folder, ""},
        {"a link at the last component", linked, linked + " e um link; recusado"},
        {"empty value", "", ""},
    };
    const std::string jvmArgs[] = {"--for=120", "-Xmx64m", kMainClass};
    const ChildProcess jvm(helperPath("sleeper"), std::vector<std::string>(std::begin(jvmArgs), std::end(jvmArgs)));
    ASSERT_TRUE(waitUntil([&] { return procCommandLine(jvm.pid()).CommandLine.find(kMainClass) != std::string::npos; }));
    const auto before = snapshot(m.machine);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> args = {"--no-elevate", "--yes", "--remove-program-files", "--remove-userdata",
                                               "--log=" + (m.tmp / "run.log"),
                                               "--config=" + targetsWithoutRegistry(m.tmp), "--report=" + c.report};
        const SpawnResult r = spawnProgram(programPath(), args, m.options());
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        const std::vector<std::string> err = messages(r.err);
        if (c.report.empty()) {
            EXPECT_NE(r.err.find("erro: argumento desconhecido: --report=\n"), std::string::npos) << r.err;
        } else {
            ASSERT_FALSE(err.empty()) << r.err;
            EXPECT_TRUE(err.back().starts_with("[ERRO] nao foi possivel gravar o relatorio " + c.report + ": ")) << r.err;
            EXPECT_TRUE(err.back().ends_with(c.error)) << r.err;
        }
        EXPECT_EQ(r.out.find("encerrando processo"), std::string::npos) << r.out;
        EXPECT_EQ(snapshot(m.machine), before);
        EXPECT_EQ(readText(target), "an older report, kept");
    }
    EXPECT_EQ(procCommandLine(jvm.pid()).CommandLine.find(kMainClass) != std::string::npos, true);
    // No temporary file is left beside the report.
    for (const auto& e : fs::directory_iterator(fsPath(m.tmp.path()))) {
        EXPECT_FALSE(e.path().extension() == ".tmp") << e.path();
    }
}

// Names of temporary files that someone else made first, in a folder they
// can write: the report still gets written, under a name they could not guess.
TEST(Report, TemporaryNamesMadeInAdvanceDoNotStopTheReport) {
    TempDir dir;
    const std::string report = dir / "r.json";
    constexpr int kNames = 4096;  // every process ID of a fresh machine (and of this test's)
    for (int n = 0; n < kNames; ++n) writeText(report + "." + std::to_string(n) + ".tmp", "");
    const SpawnResult r = spawnProgram(programPath(), {"--dry-run", "--log=" + (dir / "run.log"), "--report=" + report},
                                       {.env = isolatedRoots(dir / "empty")});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json doc = Json::parse(readText(report), nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << readText(report);
    EXPECT_EQ(doc["result"], "dryRun");
    size_t temporary = 0;
    for (const auto& e : fs::directory_iterator(fsPath(dir.path()))) temporary += e.path().extension() == ".tmp";
    EXPECT_EQ(temporary, static_cast<size_t>(kNames));
}

// A log whose last component is a link is not written through it. An
// elevated run (every run under Wine, root natively) refuses it before
// anything; a run without rights goes on without a log file, as with any log
// that cannot be created.
TEST(Report, ALinkAtTheLogsPlaceIsRefused) {
    TempDir dir;
    const std::string target = dir / "someone-elses-file";
    writeText(target, "kept as it is\n");
    const std::string log = dir / "run.log";
    const UnixLink link(target, log);
    ASSERT_TRUE(link.made());
    const std::string report = dir / "r.json";
    const SpawnResult elevated = spawnProgram(programPath(), {"--dry-run", "--log=" + log, "--report=" + report},
                                              {.env = isolatedRoots(dir / "empty")});
    EXPECT_EQ(elevated.exitCode, 2) << elevated.out << elevated.err;
    EXPECT_TRUE(elevated.err.starts_with("erro: " + log + " ja existe")) << elevated.err;
    EXPECT_EQ(readText(target), "kept as it is\n");
    EXPECT_FALSE(exists(report));
    if (!onWindows()) return;  // natively the run without rights (nobody) may not write here at all
    const SpawnResult r = spawnProgram(programPath(), {"--dry-run", "--log=" + log, "--report=" + report},
                                       {.env = isolatedRoots(dir / "empty"), .limited = true});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(readText(target), "kept as it is\n");
    // Natively the open refuses the link itself; under Wine, which follows a
    // Unix link whatever the flags, the file it reached is not the one named.
    const std::string head = "[aviso] nao foi possivel criar log " + log + ": " + log + " ";
    ASSERT_TRUE(r.err.starts_with(head) && r.err.find("; recusado\n") != std::string::npos) << r.err;
    const std::string warning = r.err.substr(8, r.err.find('\n') - 8);
    const Json doc = Json::parse(readText(report), nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << readText(report);
    EXPECT_EQ(doc["logPath"], "");
    EXPECT_EQ(doc["warnings"],
              Json::array({warning, "sem privilegios de administrador: remocoes podem falhar (use --no-elevate apenas em "
                                    "testes)"}));
}

// A run ended from outside half-way (an agent's time limit) leaves the report
// it wrote at its start, "running", never the older one that said success.
TEST(Report, ARunKilledHalfWayLeavesARunningReport) {
    const Installation m;
    const std::string report = m.tmp / "relatorio.json";
    writeText(report, R"({"result": "removed", "exitCode": 0, "counts": {"removed": 17}})");
    const std::string log = m.tmp / "run.log";
    const std::vector<std::string> args = {"--no-elevate", "--log=" + log, "--config=" + targetsWithoutRegistry(m.tmp),
                                           "--report=" + report};
    SpawnOptions opts = m.options();
    bool seen = false;
    // Killed while it waits for its question's answer, after the stop.
    opts.whileRunning = [&](std::uint32_t pid) {
        seen = waitForText(log, "encerramento nativo:");
        killProcess(pid);
    };
    const SpawnResult r = spawnProgram(programPath(), args, opts);
    ASSERT_TRUE(seen) << r.out << r.err;
    EXPECT_NE(r.exitCode, 0);
    const Json doc = Json::parse(readText(report), nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << readText(report);
    fs::copy_file(fsPath(report), fsPath(keptReportPath("road-killed")), fs::copy_options::overwrite_existing);
    EXPECT_EQ(doc["result"], "running");
    EXPECT_FALSE(doc.contains("endedAt"));
    EXPECT_FALSE(doc.contains("exitCode"));
    EXPECT_EQ(doc["arguments"], args);
    EXPECT_EQ(doc["logPath"], log);
}
