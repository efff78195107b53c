#include "remove.h"

#include <utility>

#include "certificate_stores.h"
#include "hosts.h"
#include "logger.h"
#include "platform/restart_deletion.h"
#include "platform/tree_removal.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/system.h"
#include "platform/unique.h"
#include "registry_scan.h"
#include "status_line.h"
#include "platform/scheduled_tasks.h"
#include "base/text.h"

namespace {

constexpr int kMaxAttempts = 8;
constexpr std::chrono::milliseconds kFirstDelay{150};
constexpr std::chrono::milliseconds kMaxDelay{2000};

SleepFunction removeSleep = sleepFor;

// The removal on the status line: what goes and how many of its entries
// are gone. The walk's counter hook carries no context, hence one at a time.
struct WalkProgress {
    StatusLine* status;
    const std::string& path;
    long long removed = 0;

    std::string text() const { return "removendo " + path + ": " + itoa(removed) + " itens"; }
};
WalkProgress* walkProgress = nullptr;

void countRemoved(std::size_t count) {
    walkProgress->removed += static_cast<long long>(count);
    walkProgress->status->update(walkProgress->text());
}

[[nodiscard]] Removal failed(Error e) { return {RemovalOutcome::Failed, std::move(e)}; }

[[nodiscard]] Removal fromStatus(const Status& s) {
    if (s) return {};
    return failed(s.error());
}

}  // namespace

void setRemoveSleep(SleepFunction fn) { removeSleep = fn ? fn : sleepFor; }

std::chrono::milliseconds retryDelay(int failedAttempt) {
    std::chrono::milliseconds d = kFirstDelay;
    for (int k = 0; k < failedAttempt && d < kMaxDelay; ++k) d *= 2;
    return d < kMaxDelay ? d : kMaxDelay;
}

Removal removeFilesystem(const std::string& path, StatusLine* status, const std::optional<SeenAt>& seen) {
    const bool shown = status && status->shown();
    WalkProgress progress{status, path};
    if (shown) {
        status->begin(progress.text());
        walkProgress = &progress;
        setRemovedEntriesHook(countRemoved);
    }
    const ScopeExit done([&] {
        if (!shown) return;
        setRemovedEntriesHook(nullptr);
        walkProgress = nullptr;
        status->end();
    });
    std::optional<Error> last;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        Status s = removeTree(path, seen);
        if (s) return {};
        last = std::move(s.error());
        // What an interruption left is the user's choice, not the restart's;
        // a changed path would lead the restart wherever it leads now.
        if (last->stableCode() == "interrupted" || last->stableCode() == "pathChanged") return failed(std::move(*last));
        if (!isLockedError(*last)) break;
        if (attempt + 1 < kMaxAttempts) {
            if (shown) {
                status->update("aguardando " + path + " (tentativa " + itoa(attempt + 2) + " de " + itoa(kMaxAttempts) +
                               ")");
            }
            removeSleep(retryDelay(attempt));
        }
    }
    const Result<RestartScope> scope = scheduleDeleteOnReboot(path, *last);
    if (scope) return {RemovalOutcome::PendingRestart, std::nullopt, *scope == RestartScope::OnlyIfEmpty};
    return failed(scope.error());
}

std::string keptMessage(Protection kept, const std::string& path) {
    return std::string(kept == Protection::ProgramFiles ? "preservado (Program Files; use --remove-program-files): "
                                                         : "preservado (dado de usuario; use --remove-userdata): ") +
           path;
}

Removal removeOne(const Candidate& c, RegistryScanner* scanner, const StringList& hostsEntries,
                  StatusLine* status) {
    switch (c.Kind) {
        case CandidateKind::Dir:
        case CandidateKind::File:
        case CandidateKind::Shortcut: return removeFilesystem(c.Path, status, c.Seen.at);
        case CandidateKind::Hosts: {
            Result<std::string> written = rewriteHosts(c.Path, hostsEntries);
            if (!written) return failed(std::move(written.error()));
            return {.note = std::move(*written)};
        }
        case CandidateKind::Regkey:
        case CandidateKind::Regvalue:
            if (!scanner) return failed(Error::keyed("noRegistry", kNoRegistrySupport));
            return fromStatus(scanner->Delete(c));
        case CandidateKind::Certificate:
            return fromStatus(removeCertificate(c.Path, scanner ? &scanner->Registry() : nullptr));
        case CandidateKind::Task: return fromStatus(deleteScheduledTask(c.Path));
    }
    return failed(Error("tipo de item desconhecido: " + c.String()));
}

namespace {

// The result's counts and failed list, from its outcomes.
void countOutcomes(RemoveResult& r) {
    for (const CandidateOutcome& o : r.Outcomes) {
        switch (o.Outcome) {
            case RemovalOutcome::Removed:
                ++r.Removed;
                if (o.Item.Kind == CandidateKind::Hosts) ++r.HostsRemoved;
                break;
            case RemovalOutcome::Preserved: ++r.Preserved; break;
            case RemovalOutcome::PendingRestart: ++r.PendingReboot; break;
            case RemovalOutcome::Failed: r.Failed.push_back(o.Item); break;
            case RemovalOutcome::Listed: break;
        }
    }
    r.AnyFailure = !r.Failed.empty();
}

}  // namespace

RemoveResult RemoveAll(const std::vector<Candidate>& candidates, RegistryScanner* scanner, const KeepRule& keep,
                       Logger& log, const StringList& hostsEntries) {
    RemoveResult r;
    for (const Candidate& c : candidates) {
        if (r.Interrupted || interruptRequested()) {
            r.Interrupted = true;
            r.Outcomes.push_back({c, RemovalOutcome::Listed, {}, {}});
            continue;
        }
        const Protection kept = keep.keeps(c);
        if (kept != Protection::None) {
            r.Outcomes.push_back({c, RemovalOutcome::Preserved, {}, {}});
            log.Info(keptMessage(kept, c.Path));
            continue;
        }
        const Removal out = removeOne(c, scanner, hostsEntries, &log.Progress());
        if (out.outcome == RemovalOutcome::Failed) {
            // A fleet groups failures by their cause: an entry another process
            // holds is "locked", whatever else kept it (the restart refused).
            const std::string code = isHeldError(*out.error) ? "locked" : out.error->stableCode();
            r.Outcomes.push_back({c, RemovalOutcome::Failed, out.error->text(), code});
            log.Error("falha ao remover " + c.String() + ": " + out.error->text());
        } else if (out.outcome == RemovalOutcome::PendingRestart) {
            r.Outcomes.push_back({c, RemovalOutcome::PendingRestart, {}, {}, out.onlyIfEmpty});
            log.Warn("nao foi possivel remover agora; agendado para o proximo reboot (RNF-04): " + c.String() +
                     (out.onlyIfEmpty ? "; a pasta so sera apagada no reboot se estiver vazia ate la" : ""));
        } else {
            if (!out.note.empty()) log.Info(out.note);
            r.Outcomes.push_back({c, RemovalOutcome::Removed, {}, {}});
            log.Info("removido: " + c.String());
        }
    }
    countOutcomes(r);
    return r;
}

void remindRestart(Logger& log, const RemoveResult& r) {
    if (r.PendingReboot == 0) return;
    log.Info("reinicie a maquina para concluir a remocao de " + itoa(r.PendingReboot) + " item(ns) pendente(s).");
}
