#include "run.h"

#include <functional>
#include <memory>

#include "config.h"
#include "detect.h"
#include "logger.h"
#include "platform/system.h"
#include "platform/unique.h"
#include "questions.h"
#include "registry_scan.h"
#include "relaunch.h"
#include "remove.h"
#include "report.h"
#include "signer_processes.h"
#include "text.h"

namespace {

constexpr const char* kElevatedMarker = "--elevated";

void writeBanner(Logger& log, const Options& o) {
    log.Info(std::string("Desinstalador Universal do Corvimbra Tavrek v") + kVersion);
    log.Info("modo: " + modeName(o));
    log.Info("log: " + log.LogPath());
}

// What a road leaves for the report; the elevated copy writes its own.
struct RoadRecord {
    RunReport report;
    bool handedOver = false;
};

int relaunchElevated(Logger& log, const std::vector<std::string>& args, RoadRecord& record) {
    log.Info("solicitando privilegios de administrador (UAC)...");
    const ElevationResult r = rerunElevated(canonicalArgs(args));
    if (r.error) {
        log.Error("elevacao: " + r.error->text());
        return kExitElevation;
    }
    record.handedOver = true;
    return r.status;
}

int inspectionRoad(Logger& log, const Options& o, const std::vector<std::string>& args, RoadRecord& record) {
    writeBanner(log, o);
    if (o.Elevated || o.NoElevate || isAdmin()) {
        record.report.Processes = checkKillProcesses(log);
        return kExitOk;
    }
    return relaunchElevated(log, args, record);
}

int finishDryRun(Logger& log, const std::vector<Candidate>& candidates, const Options& o) {
    const int keptProgramFiles = preservedDefault(candidates, o);
    const int keptUserData = preservedUserData(candidates, o);
    const int kept = keptProgramFiles + keptUserData;
    const int toRemove = static_cast<int>(candidates.size()) - kept;
    if (kept == 0) {
        log.Info("MODO DRY-RUN: " + itoa(toRemove) + " item(ns) seriam removidos.");
    } else {
        std::vector<std::string> classes;
        if (keptProgramFiles > 0) classes.push_back("Program Files (use --remove-program-files)");
        if (keptUserData > 0) classes.push_back("dados de usuario (use --remove-userdata)");
        log.Info("MODO DRY-RUN: " + itoa(toRemove) + " item(ns) seriam removidos; " + itoa(kept) +
                 " preservado(s): " + join(classes, ", ") + ".");
    }
    log.Info("nada foi alterado.");
    return kExitOk;
}

int removalPhase(Logger& log, const std::vector<Candidate>& candidates, const Options& o, const Config& cfg,
                 RegistryScanner* scanner, std::istream& in, RunReport& report) {
    report.Processes = findSignerProcesses();
    recordListed(report, candidates);
    const std::vector<processKillError> killErrors = killProcesses(log);
    if (!killErrors.empty()) {
        log.Warn(itoa(static_cast<long long>(killErrors.size())) +
                 " processo(s) nao puderam ser encerrados; seguindo tentativa de remocao.");
    }
    const int toConfirm =
        static_cast<int>(candidates.size()) - preservedDefault(candidates, o) - preservedUserData(candidates, o);
    bool allowUserData = o.RemoveUserData;
    if (!o.Yes) {
        AnswerReader answers(in);
        if (!confirm(answers, toConfirm)) {
            log.Info("operacao cancelada pelo usuario");
            return kExitOk;
        }
        const int userData = userDataCount(candidates);
        if (!allowUserData && userData > 0) {
            log.Info("removendo tambem os dados de usuario em " + itoa(userData) + " pasta(s)? [s/N]");
            allowUserData = askYesNo(answers);
        }
    }
    const RemoveResult r = RemoveAll(candidates, scanner, o.RemoveProgramFiles, allowUserData, log, cfg.HostsEntries);
    recordRemoval(report, r);
    const auto failed = static_cast<long long>(r.Failed.size());
    log.Info("removidos: " + itoa(r.Removed) + " | preservados: " + itoa(r.Preserved) +
             " | pendentes de reboot: " + itoa(r.PendingReboot) + " | entradas hosts: " + itoa(r.HostsRemoved) +
             " | falhas: " + itoa(failed));
    if (r.AnyFailure) {
        log.Error("concluido com " + itoa(failed) + " falha(s). Detalhes no log: " + log.LogPath());
        return kExitPartialFailure;
    }
    log.Info("desinstalacao concluida com sucesso.");
    return kExitOk;
}

int detectingRoads(Logger& log, const Options& o, const std::vector<std::string>& args, std::istream& in,
                   RoadRecord& record) {
    auto cfg = LoadConfig(o.ConfigFile);
    if (!cfg) {
        log.Error(cfg.error().text());
        return kExitUsage;
    }
    writeBanner(log, o);
    if (!o.Elevated && !o.DryRun && !o.NoElevate && !isAdmin()) return relaunchElevated(log, args, record);
    if (!isAdmin()) {
        log.Warn("sem privilegios de administrador: remocoes podem falhar (use --no-elevate apenas em testes)");
    }

    const std::unique_ptr<RegistryScanner> scanner = makeRegistryScanner();
    const std::vector<Candidate> candidates = Detect(*cfg, scanner.get(), log).candidates;
    log.Info("itens detectados: " + itoa(static_cast<long long>(candidates.size())));
    if (candidates.empty()) {
        log.Info("nada a remover (RF-09)");
        return kExitOk;
    }
    log.Info("resumo: " + formatCounts(countByKind(candidates)));
    for (const Candidate& c : candidates) log.Info("  " + c.String());

    if (o.DryRun) {
        recordListed(record.report, candidates);
        return finishDryRun(log, candidates, o);
    }
    return removalPhase(log, candidates, o, *cfg, scanner.get(), in, record.report);
}

}  // namespace

std::string modeName(const Options& o) {
    if (o.CheckKill) return "inspecao de processos (--check-kill)";
    if (o.DryRun) return "detecao (dry-run)";
    if (o.Yes) return "desatendido (--yes)";
    return "interativo";
}

std::vector<std::string> canonicalArgs(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    out.reserve(args.size() + 1);
    for (const std::string& a : args) {
        if (a != kElevatedMarker) out.push_back(a);
    }
    out.push_back(kElevatedMarker);
    return out;
}

std::map<std::string, int> countByKind(const std::vector<Candidate>& candidates) {
    std::map<std::string, int> counts;
    for (const Candidate& c : candidates) ++counts[c.Kind];
    return counts;
}

std::string formatCounts(const std::map<std::string, int>& counts) {
    std::vector<std::string> pieces;
    for (const char* kind : {"dir", "file", "shortcut", "regkey", "hosts"}) {
        const auto it = counts.find(kind);
        if (it != counts.end() && it->second > 0) pieces.push_back(std::string(kind) + ": " + itoa(it->second));
    }
    return pieces.empty() ? "nenhum" : join(pieces, ", ");
}

int preservedDefault(const std::vector<Candidate>& candidates, const Options& o) {
    if (o.RemoveProgramFiles) return 0;
    int n = 0;
    for (const Candidate& c : candidates) n += c.ProgramFiles ? 1 : 0;
    return n;
}

int preservedUserData(const std::vector<Candidate>& candidates, const Options& o) {
    if (o.RemoveUserData) return 0;
    int n = 0;
    for (const Candidate& c : candidates) n += c.UserData ? 1 : 0;
    return n;
}

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
    const RedirectionOff redirectionOff;

    const ParsedArgs parsed = parseArgs(args);
    if (parsed.error) {
        err << "erro: " << parsed.error->text() << "\n\n";
        usage(err);
        return kExitUsage;
    }
    const Options& o = parsed.options;
    if (o.Help) {
        usage(out);
        return kExitOk;
    }

    Logger log = NewLogger(o.LogFile);
    const ScopeExit closeLog([&log] { (void)log.Close(); });

    RoadRecord record{.report = {.StartedAt = isoTimestamp(zonedNow()), .Arguments = args, .Mode = modeName(o)}};
    const int code =
        o.CheckKill ? inspectionRoad(log, o, args, record) : detectingRoads(log, o, args, in, record);
    if (o.ReportFile.empty() || record.handedOver) return code;
    return writeReport(o.ReportFile, record.report, code, log);
}
