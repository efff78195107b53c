#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "candidate.h"
#include "installation.h"
#include "paths.h"
#include "platform/system.h"
#include "signer_processes.h"
#include "text.h"

// The report of every road of a run, read against what the same run printed:
// each item's outcome has its console line and each console line its item.

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

size_t countIf(const std::vector<std::string>& lines, const auto& match) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), match));
}

bool waitFor(const auto& condition) {
    for (int i = 0; i < 3000; ++i) {
        if (condition()) return true;
        sleepFor(std::chrono::milliseconds(10));
    }
    return false;
}

// A helper that holds a file open until the test ends.
struct HeldFile {
    HeldFile(const std::vector<std::string>& args, const std::string& marker)
        : holder(helperPath("hold_file"), args), held(waitFor([&] { return exists(marker); })) {}
    ChildProcess holder;
    bool held;
};

// Registry lists that match nothing, so these runs leave the registry of the
// test prefix alone.
std::string targetsWithoutRegistry(const TempDir& tmp) {
    const std::string path = tmp / "alvos.json";
    writeText(path, R"({"uninstallerGuids": ["{00000000-0000-0000-0000-00000000E2E0}"], "registryKeys": [],)"
                    R"( "registryDisplayNamePatterns": [], "registryTavrekSubkeys": []})");
    return path;
}

std::string candidateText(const Json& c) {
    return Candidate{c["kind"].get<std::string>(), c["path"].get<std::string>(), c["detail"].get<std::string>(),
                     c["userData"].get<bool>(), c["programFiles"].get<bool>()}
        .String();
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

    std::map<std::string, size_t> outcomes;
    // A dry run names the items it would keep, in the removal's words.
    const auto given = [&](const char* option) { return std::find(args.begin(), args.end(), option) != args.end(); };
    size_t keptInDryRun = 0;
    for (const Json& c : r["candidates"]) {
        const std::string text = candidateText(c);
        const std::string outcome = c["outcome"];
        ++outcomes[outcome];
        EXPECT_EQ(c.contains("error"), outcome == "failed") << text;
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
    if (!attempted) {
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
    if (inspection) {
        EXPECT_EQ(countIf(out, [](const std::string& l) { return l.starts_with("  PID "); }), listedProcesses);
    }
}

struct Road {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    enum { Installed, Empty, BrokenConfig } machine;
    bool jvm;  // a JVM look-alike runs
    int exitCode;
    std::map<std::string, int> outcomes;
    size_t processes;
};

}  // namespace

TEST(Report, EveryRoadWritesAReportThatAgreesWithTheConsole) {
    const Road roads[] = {
        {"dry-run", {"--dry-run"}, "", Road::Installed, false, 0, {{"listed", 13}}, 0},
        {"removal", {"--yes"}, "", Road::Installed, true, 0, {{"removed", 7}, {"preserved", 6}}, 1},
        {"removal-everything", {"--yes", "--remove-program-files", "--remove-userdata"}, "", Road::Installed, false, 0,
         {{"removed", 13}}, 0},
        {"cancelled", {}, "n\n", Road::Installed, false, 0, {{"listed", 13}}, 0},
        {"nothing-found", {"--yes"}, "", Road::Empty, false, 0, {}, 0},
        {"inspection", {"--check-kill"}, "", Road::Installed, true, 0, {}, 1},
        {"configuration-error", {"--yes"}, "", Road::BrokenConfig, false, 2, {}, 0},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const Installation m;
        const std::string report = m.tmp / "relatorio.json";
        writeText(report, "an older report, replaced");
        std::string config = targetsWithoutRegistry(m.tmp);
        if (road.machine == Road::BrokenConfig) writeText(config, "{\"dirPatterns\": 1}");
        std::vector<std::string> args = {"--no-elevate", "--log=" + (m.tmp / "run.log"), "--config=" + config,
                                         "--report=" + report};
        args.insert(args.end(), road.args.begin(), road.args.end());
        SpawnOptions opts = road.machine == Road::Empty ? SpawnOptions{.env = isolatedRoots(m.tmp / "empty")}
                                                        : m.options();
        opts.input = road.input;
        std::unique_ptr<ChildProcess> jvm;
        if (road.jvm) {
            jvm = std::make_unique<ChildProcess>(helperPath("sleeper"),
                                                 std::vector<std::string>{"--for=120", "-Xmx64m", kMainClass});
            ASSERT_TRUE(waitFor([&] { return procCommandLine(jvm->pid()).CommandLine.find(kMainClass) != std::string::npos; }));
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
        ASSERT_EQ(doc["processes"].size(), road.processes) << doc.dump(2);
        if (road.jvm) {
            EXPECT_EQ(doc["processes"][0]["pid"], jvm->pid());
            EXPECT_NE(doc["processes"][0]["commandLine"].get<std::string>().find(kMainClass), std::string::npos);
        }
        // No temporary file left beside the report.
        for (const auto& e : fs::directory_iterator(fsPath(m.tmp.path()))) {
            EXPECT_FALSE(e.path().extension() == ".tmp") << e.path();
        }
    }
}

// A failure and, on Windows, an item that waits for the restart: the hosts
// file cannot be rewritten (natively the run is user nobody and the file is
// root's; under Wine a helper holds it with read sharing only), and a
// shortcut is held with no sharing at all (about eight seconds of retries).
TEST(Report, FailuresCarryTheirTextAndPendingItemsAskForTheRestart) {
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
    EXPECT_EQ(outcomeOf[shortcut], onWindows() ? "pendingRestart" : "removed");
    EXPECT_EQ(doc["restartRequired"], onWindows());
    EXPECT_EQ(doc["counts"]["failed"], 1);
    EXPECT_EQ(doc["elevated"], onWindows());  // natively the run is user nobody
    // The pending item asks for the restart at the very end; the seconds of
    // retries drew no status line on this redirected run.
    const std::string restart = "reinicie a maquina para concluir a remocao de 1 item(ns) pendente(s).";
    EXPECT_EQ(messages(r.out).back() == restart, onWindows()) << r.out;
    EXPECT_EQ((r.out + r.err).find_first_of("\r"), std::string::npos);
    EXPECT_EQ((r.out + r.err).find("aguardando"), std::string::npos);
}

TEST(Report, AReportThatCannotBeWrittenIsAnErrorAndNoSuccess) {
    TempDir dir;
    const std::string folder = dir / "existing-folder";
    makeDirs(folder);
    const struct {
        const char* name;
        std::string report;
        std::string config;
        int exitCode;
    } cases[] = {
        {"missing folder", joinPath({dir.path(), "no-such-folder", "r.json"}), "", 1},
        {"a folder in the way", folder, "", 1},
        {"configuration error keeps its code", joinPath({dir.path(), "no-such-folder", "r.json"}), dir / "broken.json",
         2},
    };
    writeText(dir / "broken.json", "{");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--dry-run", "--log=" + (dir / "run.log"), "--report=" + c.report};
        if (!c.config.empty()) args.push_back("--config=" + c.config);
        const SpawnResult r = spawnProgram(programPath(), args, {.env = isolatedRoots(dir / "empty")});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        const std::vector<std::string> err = messages(r.err);
        ASSERT_FALSE(err.empty()) << r.err;
        EXPECT_TRUE(err.back().starts_with("[ERRO] nao foi possivel gravar o relatorio " + c.report + ": ")) << r.err;
        EXPECT_EQ(r.out.find("nao foi possivel gravar"), std::string::npos) << r.out;
    }
    // The temporary file beside the folder that was in the way is gone again.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(fsPath(dir.path()))) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"broken.json", "existing-folder", "run.log"}));
}
