#include "run.h"

#include <algorithm>
#include <memory>

#include "config.h"
#include "detect/detect.h"
#include "elevated_writes.h"
#include "logger.h"
#include "options.h"
#include "base/paths.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/private_folder.h"
#include "platform/system.h"
#include "platform/trust.h"
#include "platform/unique.h"
#include "questions.h"
#include "registry_scan.h"
#include "relaunch.h"
#include "remove.h"
#include "report.h"
#include "signer_processes.h"
#include "status_line.h"
#include "base/text.h"

namespace {

// What the options alone keep; the removal phase may release user data
// after asking.
KeepRule keepRule(const Options& o) {
    return {.removeProgramFiles = o.RemoveProgramFiles, .removeUserData = o.RemoveUserData};
}

void writeBanner(Logger& log, const Options& o) {
    log.Info(std::string("Desinstalador Universal do Corvimbra Tavrek v") + kVersion);
    log.Info("modo: " + modeName(o));
    log.Info("log: " + log.LogPath());
}

// Which target lists the run uses: a file beside the exe replaces the
// built-in ones without a word otherwise.
void writeTargetsLine(Logger& log, const std::string& configFile) {
    log.Info(configFile.empty() ? std::string("alvos: embutidos") : "alvos: " + configFile);
}

// What a run leaves for its report as it goes; the elevated copy writes its own.
struct RunRecord {
    RunReport report;
    bool handedOver = false;

    int end(RunResult result, int code, std::string error = {}) {
        report.Result = result;
        report.Error = std::move(error);
        return code;
    }
};

constexpr const char* kInterrupted = "execucao interrompida pelo usuario";

int interrupted(Logger& log, RunRecord& record) {
    log.Error(kInterrupted);
    return record.end(RunResult::Interrupted, kExitPartialFailure, kInterrupted);
}

// The processes found when the stop began, each marked stopped when a later
// list no longer holds it (same PID and creation time).
std::vector<ReportProcess> stoppedOf(const std::vector<procInfo>& found, const std::vector<procInfo>& after) {
    std::vector<ReportProcess> out;
    for (const procInfo& p : found) {
        const bool running = std::ranges::any_of(
            after, [&](const procInfo& q) { return q.PID == p.PID && q.CreationTime == p.CreationTime; });
        out.push_back({p, !running});
    }
    return out;
}

// The elevation gate of every run. A relaunched copy never relaunches again,
// --no-elevate forbids it, and a dry run needs no rights except on the
// inspection; isAdmin is asked only when no option has decided.
bool mayRelaunch(const Options& o) {
    if (o.Elevated || (o.DryRun && !o.CheckKill) || o.NoElevate) return false;
    return !isAdmin();
}

// The names of the copy's log and report in its own folder.
constexpr const char* kCopyLogName = "desinstalador.log";
constexpr const char* kCopyReportName = "relatorio.json";

// The elevated copy of a relaunch that the prompt started under another
// account than the one that asked for it.
bool fromAnotherAccount(const Options& o) {
    return o.Elevated && !o.ForUser.empty() && !equalFold(o.ForUser, currentUserSid());
}

// Where this run writes its log and its report.
struct RunFiles {
    std::string log;     // empty: the default one
    std::string report;  // empty: none
};

// A copy elevated under another account never writes a path it was handed:
// even one that only administrators may change is the user's choice, and
// the user may not send its writes there. It writes its log and report into
// a folder of its own that the account which asked may read, and the
// instance that relaunched it writes them on at the user's paths with the
// user's own rights. A copy of the same account does the same where the log
// it was handed is not safe for an elevated run to append to.
Result<RunFiles> filesOfThisRun(const Options& o) {
    const RunFiles given{o.LogFile, o.ReportFile};
    if (!o.Elevated) return given;
    if (!fromAnotherAccount(o) && (o.RunId.empty() || o.LogFile.empty() || elevatedCreation(o.LogFile))) {
        return given;
    }
    Result<std::string> folder = machineDataFolder();
    if (folder) folder = makeRunFolder(*folder, o.RunId.empty() ? newRunId() : o.RunId, o.ForUser);
    if (!folder) {
        return fail(Error::wrap("a copia elevada nao tem onde gravar log e relatorio com seguranca", folder.error()));
    }
    return RunFiles{joinPath({*folder, kCopyLogName}),
                    o.ReportFile.empty() ? std::string() : joinPath({*folder, kCopyReportName})};
}

// What a copy that wrote into its own folder left there: its lines follow
// ours in our log and on our console, and its report becomes the user's. The
// folder is read only when no other user could have put it there.
// Nothing when it has no such folder (it wrote our files itself).
std::optional<int> takeOverCopysFiles(Logger& log, const Options& o, const std::string& runId, int status) {
    const Result<std::string> base = machineDataFolder();
    if (!base) return std::nullopt;
    const std::string folder = runFolderPath(*base, runId);
    if (pathType(folder) != PathType::Folder) return std::nullopt;
    if (const std::optional<std::string> part = untrustedPart(folder, TrustOwnUser::Yes)) {
        log.Error("a pasta da copia elevada pode ser alterada por outros usuarios: " + *part + "; ignorada");
        return status == kExitOk ? kExitPartialFailure : status;
    }
    const std::string copyLog = joinPath({folder, kCopyLogName});
    if (pathType(copyLog) == PathType::File) {
        const Result<std::string> lines = readFile(copyLog);
        if (lines) {
            log.Relay(*lines);
        } else {
            log.Error("nao foi possivel ler o log da copia elevada: " + lines.error().text());
        }
    }
    if (o.ReportFile.empty()) return status;
    const std::string copyReport = joinPath({folder, kCopyReportName});
    const Result<std::string> report = readFile(copyReport);
    Status written = report ? replaceFile(o.ReportFile, *report) : fail(report.error());
    if (written) return status;
    log.Error("nao foi possivel gravar o relatorio " + o.ReportFile + ": " + written.error().text());
    return status == kExitOk ? kExitPartialFailure : status;
}

int relaunchElevated(Logger& log, const Options& o, const std::vector<std::string>& args, RunRecord& record) {
    log.Info("solicitando privilegios de administrador (UAC)...");
    // The elevated copy runs in a console of its own that closes when it
    // ends: what it wrote to our shared log is shown here as well.
    const std::uint64_t logMark = log.Mark();
    const std::string runId = newRunId();
    const ElevationResult r = rerunElevated(elevatedArgs(args, log.LogPath(), currentUserSid(), runId));
    std::optional<int> tookOver;
    if (r.copyRan) tookOver = takeOverCopysFiles(log, o, runId, r.status);
    if (r.copyRan && !tookOver) log.ShowAddedSince(logMark);
    // The elevated copy writes the report, unless it never ran or ended abnormally.
    record.handedOver = !r.error;
    if (!r.error) return tookOver.value_or(r.status);
    // PowerShell's message may run over several lines: one log line each.
    for (const std::string& line : outputLines(r.error->text())) log.Error("elevacao: " + line);
    return record.end(RunResult::ElevationFailed, r.status, r.error->text());
}

int inspectProcesses(Logger& log, const Options& o, const std::vector<std::string>& args, RunRecord& record) {
    writeBanner(log, o);
    if (mayRelaunch(o)) return relaunchElevated(log, o, args, record);
    for (const procInfo& p : checkKillProcesses(log)) record.report.Processes.push_back({p, false});
    return record.end(RunResult::CheckKill, kExitOk);
}

int finishDryRun(Logger& log, const std::vector<Candidate>& candidates, const KeepRule& keep) {
    const int keptProgramFiles = keep.count(candidates, Protection::ProgramFiles);
    const int keptUserData = keep.count(candidates, Protection::UserData);
    const int kept = keptProgramFiles + keptUserData;
    const int toRemove = keep.count(candidates, Protection::None);
    if (kept == 0) {
        log.Info("MODO DRY-RUN: " + itoa(toRemove) + " item(ns) seriam removidos.");
    } else {
        std::vector<std::string> classes;
        if (keptProgramFiles > 0) classes.push_back("Program Files (use --remove-program-files)");
        if (keptUserData > 0) classes.push_back("dados de usuario (use --remove-userdata)");
        log.Info("MODO DRY-RUN: " + itoa(toRemove) + " item(ns) seriam removidos; " + itoa(kept) +
                 " preservado(s): " + join(classes, ", ") + ".");
        for (const Candidate& c : candidates) {
            if (const Protection p = keep.keeps(c); p != Protection::None) log.Info(keptMessage(p, c.Path));
        }
    }
    log.Info("nada foi alterado.");
    return kExitOk;
}

int removalPhase(Logger& log, const std::vector<Candidate>& candidates, const Options& o, const Config& cfg,
                 RegistryScanner* scanner, std::istream& in, RunRecord& record) {
    RunReport& report = record.report;
    const std::vector<procInfo> found = findSignerProcesses();
    recordListed(report, candidates);
    const std::vector<processKillError> killErrors = killProcesses(log);
    report.Processes = stoppedOf(found, findSignerProcesses());
    if (!killErrors.empty()) {
        log.Warn(itoa(static_cast<long long>(killErrors.size())) +
                 " processo(s) nao puderam ser encerrados; seguindo tentativa de remocao.");
    }
    KeepRule keep = keepRule(o);
    if (!o.Yes) {
        AnswerReader answers(in);
        bool confirmed = confirm(answers, keep.count(candidates, Protection::None));
        const int userData = keep.count(candidates, Protection::UserData);
        if (confirmed && userData > 0 && !interruptRequested()) {
            log.Info("removendo tambem os dados de usuario em " + itoa(userData) + " pasta(s)? [s/N]");
            keep.removeUserData = askYesNo(answers);
        }
        if (interruptRequested()) return interrupted(log, record);
        // No answer at all is no consent, whichever question came first.
        if (answers.NeverAnswered()) {
            log.Warn("a pergunta nao pode ser respondida (fim da entrada); use --yes para remover sem perguntas");
            confirmed = false;
        }
        if (!confirmed) {
            log.Info("operacao cancelada pelo usuario");
            return record.end(RunResult::Cancelled, kExitOk);
        }
    }
    const RemoveResult r = RemoveAll(candidates, scanner, keep, log, cfg.HostsEntries);
    recordRemoval(report, r);
    if (r.Interrupted) return interrupted(log, record);
    const auto failed = static_cast<long long>(r.Failed.size());
    log.Info("removidos: " + itoa(r.Removed) + " | preservados: " + itoa(r.Preserved) +
             " | pendentes de reboot: " + itoa(r.PendingReboot) + " | entradas hosts: " + itoa(r.HostsRemoved) +
             " | falhas: " + itoa(failed));
    if (r.AnyFailure) {
        log.Error("concluido com " + itoa(failed) + " falha(s). Detalhes no log: " + log.LogPath());
        remindRestart(log, r);
        return record.end(RunResult::PartialFailure, kExitPartialFailure);
    }
    log.Info("desinstalacao concluida com sucesso.");
    remindRestart(log, r);
    return record.end(RunResult::Removed, kExitOk);
}

// The run's own user, every user with --all-users, and in place of the run's
// own the user whose run was elevated under another account.
UserScope usersToSearch(const Options& o, RegistryScanner* scanner, Logger& log) {
    const std::string forUser = o.Elevated ? o.ForUser : std::string();
    if (!o.AllUsers && forUser.empty()) return {};
    const std::string ownSid = currentUserSid();
    const UserScope users =
        chooseUsers(scanner ? scanner->Profiles() : std::vector<UserProfile>{}, ownSid, forUser, o.AllUsers);
    if (!forUser.empty() && users.own && !equalFold(forUser, ownSid)) {
        log.Warn("perfil do usuario " + forUser + " nao encontrado; seguindo com o perfil desta conta");
    }
    return users;
}

// An elevated run takes its target lists only from a file that no other user
// could have put there or changed: beside the program, the file and every
// folder above it must be trusted (this account included), and a --config=
// that came through a relaunch from another account likewise. A --config=
// typed into a run that started elevated is the administrator's own choice.
std::optional<TrustOwnUser> trustDemanded(const Options& o) {
    if (!isAdmin() || (!o.ConfigFile.empty() && !fromAnotherAccount(o))) return std::nullopt;
    return TrustOwnUser::Yes;
}

// What the run says when the file failed that, by where it came from.
Error untrustedTargetFile(const Options& o, const Error& part) {
    if (o.ConfigFile.empty()) {
        return Error("alvos.json ao lado do executavel esta numa pasta que outros usuarios podem alterar: " +
                     part.text() + "; copie o programa para uma pasta protegida ou indique o arquivo com --config=");
    }
    return Error("alvos.json indicado com --config= esta numa pasta que outros usuarios podem alterar: " + part.text() +
                 "; copie-o para uma pasta protegida");
}

int detectAndRemove(Logger& log, const Options& o, const std::vector<std::string>& args, std::istream& in,
                   RunRecord& record) {
    const std::string configFile = configFileInUse(o.ConfigFile);
    record.report.ConfigPath = configFile;
    StringList configWarnings;
    if (!configFile.empty()) log.Progress().begin("lendo " + configFile);
    auto cfg = readConfig(configFile, &configWarnings, trustDemanded(o));
    log.Progress().end();
    if (!cfg) {
        const std::string text = cfg.error().stableCode() == "untrustedInput"
                                     ? untrustedTargetFile(o, cfg.error()).text()
                                     : cfg.error().text();
        log.Error(text);
        return record.end(RunResult::ConfigError, kExitUsage, text);
    }
    writeBanner(log, o);
    writeTargetsLine(log, configFile);
    if (mayRelaunch(o)) return relaunchElevated(log, o, args, record);
    for (const std::string& warning : configWarnings) log.Warn(warning);
    if (!isAdmin()) {
        log.Warn("sem privilegios de administrador: remocoes podem falhar (use --no-elevate apenas em testes)");
    }

    const std::unique_ptr<RegistryScanner> scanner = makeRegistryScanner();
    const UserScope users = usersToSearch(o, scanner.get(), log);
    const std::vector<Candidate> candidates = Detect(*cfg, scanner.get(), log, users).candidates;
    log.Info("itens detectados: " + itoa(static_cast<long long>(candidates.size())));
    if (candidates.empty()) {
        log.Info("nada a remover (RF-09)");
        return record.end(o.DryRun ? RunResult::DryRun : RunResult::NothingToRemove, kExitOk);
    }
    log.Info("resumo: " + formatCounts(countByKind(candidates)));
    for (const Candidate& c : candidates) log.Info("  " + c.String());

    if (o.DryRun) {
        recordListed(record.report, candidates);
        return record.end(RunResult::DryRun, finishDryRun(log, candidates, keepRule(o)));
    }
    if (interruptRequested()) return interrupted(log, record);
    return removalPhase(log, candidates, o, *cfg, scanner.get(), in, record);
}

}  // namespace

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
    const RedirectionOff redirectionOff;

    const ParsedArgs parsed = parseArgs(args);
    const Options& o = parsed.options;
    RunRecord record{.report = {.StartedAt = isoTimestamp(zonedNow()),
                                 .Arguments = args,
                                 .Mode = modeName(o),
                                 .ModeKey = modeKey(o)}};
    if (parsed.error) {
        err << "erro: " << parsed.error->text() << "\n\n";
        usage(err);
        if (o.ReportFile.empty()) return kExitUsage;
        const Result<RunFiles> files = filesOfThisRun(o);
        if (!files) {
            err << "erro: " << files.error().text() << "\n";
            return kExitUsage;
        }
        Logger console(std::nullopt, "", nullptr, nullptr);
        return writeReport(files->report, record.report,
                           record.end(RunResult::UsageError, kExitUsage, parsed.error->text()), console);
    }
    if (o.Help) {
        usage(out);
        return kExitOk;
    }
    if (o.Version) {
        out << "desinstalador " << kVersion << "\n";
        out.flush();
        return kExitOk;
    }

    const Result<RunFiles> files = filesOfThisRun(o);
    const bool elevated = isAdmin();
    if (files && elevated && !files->log.empty()) {
        if (const Result<AppendFile::Creation> c = elevatedCreation(files->log); !c) {
            err << "erro: " << c.error().text() << "\n";
            return kExitUsage;
        }
    }
    // Declared before the log, which erases it before each console line.
    StatusLine status(stderrIsConsole() ? writeStderr : nullptr);
    // A copy with nowhere safe to write says why in a log of its own
    // temporary folder, never at the paths it was handed.
    Logger log = NewLogger(files ? files->log : std::string(), nullptr, nullptr,
                           elevated ? LogRights::Elevated : LogRights::Own);
    log.SetStatusLine(&status);
    const ScopeExit closeLog([&log] { (void)log.Close(); });
    if (!files) {
        log.Error(files.error().text());
        return kExitUsage;
    }
    const std::string& reportFile = files->report;
    const InterruptWatch interruptions;

    // Tried before anything is stopped or removed, and left saying "running",
    // so that a run that dies never leaves an older report's success behind.
    record.report.LogPath = log.LogPath();
    if (!reportFile.empty()) {
        if (const Status started = startReport(reportFile, record.report); !started) {
            log.Error("nao foi possivel gravar o relatorio " + reportFile + ": " + started.error().text());
            return kExitUsage;
        }
    }
    const int code =
        o.CheckKill ? inspectProcesses(log, o, args, record) : detectAndRemove(log, o, args, in, record);
    if (reportFile.empty() || record.handedOver) return code;
    record.report.Warnings = log.Warnings();
    return writeReport(reportFile, record.report, code, log);
}
