#include "run.h"

#include <algorithm>
#include <iostream>
#include <memory>

#include "config.h"
#include "detect/detect.h"
#include "elevated_writes.h"
#include "logger.h"
#include "options.h"
#include "platform/interrupt.h"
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
    log.Info("modo: " + std::string(modeName(modeOf(o))));
    log.Info("log: " + log.LogPath());
}

// Which target lists the run uses: a file beside the exe replaces the
// built-in ones without a word otherwise.
void writeTargetsLine(Logger& log, const std::string& configFile) {
    log.Info(configFile.empty() ? std::string("alvos: embutidos") : "alvos: " + configFile);
}

constexpr const char* kInterrupted = "execucao interrompida pelo usuario";
constexpr const char* kNoAnswer =
    "a pergunta nao pode ser respondida (fim da entrada); use --yes para remover sem perguntas";

ExitCode interrupted(Logger& log, ReportFile& report) {
    log.Error(kInterrupted);
    return report.end(RunResult::Interrupted, kInterrupted);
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

ExitCode inspectProcesses(Logger& log, const Options& o, const std::vector<std::string>& args, ReportFile& report) {
    writeBanner(log, o);
    if (mayRelaunch(o)) return relaunchElevated(log, args, report);
    for (const procInfo& p : checkKillProcesses(log)) report.record().Processes.push_back({p, false});
    return report.end(RunResult::CheckKill);
}

ExitCode finishDryRun(Logger& log, const std::vector<Candidate>& candidates, const KeepRule& keep,
                      ReportFile& report) {
    recordListed(report.record(), candidates);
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
    return report.end(RunResult::DryRun);
}

ExitCode removalPhase(Logger& log, const std::vector<Candidate>& candidates, const Options& o, const Config& cfg,
                      RegistryScanner* scanner, std::istream& in, ReportFile& report) {
    const std::vector<procInfo> found = findSignerProcesses();
    recordListed(report.record(), candidates);
    const std::vector<processKillError> killErrors = killProcesses(log);
    report.record().Processes = stoppedOf(found, findSignerProcesses());
    if (!killErrors.empty()) {
        log.Warn(itoa(static_cast<long long>(killErrors.size())) +
                 " processo(s) nao puderam ser encerrados; seguindo tentativa de remocao.");
    }
    KeepRule keep = keepRule(o);
    if (!o.Yes) {
        AnswerReader answers(in, &in == &std::cin);
        bool confirmed = confirm(answers, keep.count(candidates, Protection::None));
        const int userData = keep.count(candidates, Protection::UserData);
        if (confirmed && userData > 0 && !interruptRequested()) {
            log.Info("removendo tambem os dados de usuario em " + itoa(userData) + " pasta(s)? [s/N]");
            keep.removeUserData = askYesNo(answers);
        }
        if (interruptRequested()) return interrupted(log, report);
        // Nobody there to answer, whichever question came first (an agent
        // that forgot --yes): no consent, and no success either.
        if (answers.NeverAnswered()) {
            log.Error(kNoAnswer);
            return report.end(RunResult::NoAnswer, kNoAnswer);
        }
        if (!confirmed) {
            log.Info("operacao cancelada pelo usuario");
            return report.end(RunResult::Cancelled);
        }
    }
    const RemoveResult r = RemoveAll(candidates, scanner, keep, log, cfg.HostsEntries);
    recordRemoval(report.record(), r);
    if (r.Interrupted) return interrupted(log, report);
    const auto failed = static_cast<long long>(r.Failed.size());
    log.Info("removidos: " + itoa(r.Removed) + " | preservados: " + itoa(r.Preserved) +
             " | pendentes de reboot: " + itoa(r.PendingReboot) + " | entradas hosts: " + itoa(r.HostsRemoved) +
             " | falhas: " + itoa(failed));
    if (r.AnyFailure) {
        log.Error("concluido com " + itoa(failed) + " falha(s). Detalhes no log: " + log.LogPath());
        remindRestart(log, r);
        return report.end(RunResult::PartialFailure);
    }
    log.Info("desinstalacao concluida com sucesso.");
    remindRestart(log, r);
    // Everything found was kept: a management tool must not read a removal.
    return report.end(r.Removed == 0 && r.PendingReboot == 0 ? RunResult::NothingRemoved : RunResult::Removed);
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

ExitCode detectAndRemove(Logger& log, const Options& o, const std::vector<std::string>& args, std::istream& in,
                         ReportFile& report) {
    const std::string configFile = configFileInUse(o.ConfigFile);
    report.record().ConfigPath = configFile;
    StringList configWarnings;
    if (!configFile.empty()) log.Progress().begin("lendo " + configFile);
    auto cfg = readConfig(configFile, &configWarnings, trustDemanded(o));
    log.Progress().end();
    if (!cfg) {
        const std::string text = cfg.error().stableCode() == "untrustedInput"
                                     ? untrustedTargetFile(o, cfg.error()).text()
                                     : cfg.error().text();
        log.Error(text);
        return report.end(RunResult::ConfigError, text);
    }
    writeBanner(log, o);
    writeTargetsLine(log, configFile);
    if (mayRelaunch(o)) return relaunchElevated(log, args, report);
    for (const std::string& warning : configWarnings) log.Warn(warning);
    if (!isAdmin()) {
        log.Warn("sem privilegios de administrador: remocoes podem falhar (use --no-elevate apenas em testes)");
    }

    const std::unique_ptr<RegistryScanner> scanner = makeRegistryScanner();
    const UserScope users = usersToSearch(o, scanner.get(), log);
    DetectResult detection = Detect(*cfg, scanner.get(), log, users);
    if (o.AllUsers) report.record().Profiles = std::move(detection.profiles);
    const std::vector<Candidate>& candidates = detection.candidates;
    log.Info("itens detectados: " + itoa(static_cast<long long>(candidates.size())));
    if (candidates.empty()) {
        log.Info("nada a remover (RF-09)");
        return report.end(o.DryRun ? RunResult::DryRun : RunResult::NothingToRemove);
    }
    log.Info("resumo: " + formatCounts(countByKind(candidates)));
    for (const Candidate& c : candidates) log.Info("  " + c.String());

    if (o.DryRun) return finishDryRun(log, candidates, keepRule(o), report);
    if (interruptRequested()) return interrupted(log, report);
    return removalPhase(log, candidates, o, *cfg, scanner.get(), in, report);
}

// An unrecognised argument: the usage text, and the report when one was asked for.
ExitCode usageError(const Options& o, RunReport started, const Error& error, std::ostream& err) {
    err << "erro: " << error.text() << "\n\n";
    usage(err);
    if (o.ReportFile.empty()) return ExitCode::Usage;
    const Result<RunFiles> files = filesOfThisRun(o);
    if (!files) {
        err << "erro: " << files.error().text() << "\n";
        return ExitCode::Usage;
    }
    Logger console(std::nullopt, "", nullptr, nullptr);
    ReportFile report(files->report, std::move(started));
    return report.finish(report.end(RunResult::UsageError, error.text()), console);
}

ExitCode runParsed(const ParsedArgs& parsed, const std::vector<std::string>& args, std::istream& in,
                   std::ostream& out, std::ostream& err) {
    const Options& o = parsed.options;
    RunReport started{.StartedAt = isoTimestamp(zonedNow()), .Arguments = args, .RunMode = modeOf(o)};
    if (parsed.error) return usageError(o, std::move(started), *parsed.error, err);
    if (o.Help) {
        usage(out);
        return ExitCode::Ok;
    }
    if (o.Version) {
        out << "desinstalador " << kVersion << "\n";
        out.flush();
        return ExitCode::Ok;
    }

    const Result<RunFiles> files = filesOfThisRun(o);
    const bool elevated = isAdmin();
    if (files && elevated && !files->log.empty()) {
        if (const Result<AppendFile::Creation> c = elevatedCreation(files->log); !c) {
            err << "erro: " << c.error().text() << "\n";
            return ExitCode::Usage;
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
        return ExitCode::Usage;
    }
    if (!files->notice.empty()) log.Warn(files->notice);
    // Said at once: the item being removed may take a while to stop.
    const InterruptWatch interruptions([&log] { log.Warn("interrompendo: o item atual para e o resto nao e removido"); });

    started.LogPath = log.LogPath();
    ReportFile report(files->report, std::move(started));
    if (!report.start(log)) return ExitCode::Usage;
    const ExitCode code = modeOf(o) == Mode::CheckKill ? inspectProcesses(log, o, args, report)
                                                       : detectAndRemove(log, o, args, in, report);
    return report.finish(code, log);
}

}  // namespace

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
    const RedirectionOff redirectionOff;
    return static_cast<int>(runParsed(parseArgs(args), args, in, out, err));
}
