// The removal engine: each candidate removed by its kind, protected ones kept,
// locked paths retried and then registered for deletion at the next restart.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "candidate.h"
#include "config.h"
#include "base/error.h"

class Logger;
class RegistryScanner;
class StatusLine;

// What became of one candidate. Listed: found and not acted on (a dry run, a
// cancelled run, or the run was interrupted before this candidate's turn).
enum class RemovalOutcome { Removed, Preserved, PendingRestart, Failed, Listed };

struct CandidateOutcome {
    Candidate Item;
    RemovalOutcome Outcome;
    std::string Error;      // only for Failed
    std::string ErrorCode;  // only for Failed: Error::stableCode()
    bool OnlyIfEmpty = false;  // PendingRestart: the folder alone, deleted at restart only if empty
};

// The counts and the failed list are those of the outcomes, counted once the
// last candidate has its outcome.
struct RemoveResult {
    std::vector<CandidateOutcome> Outcomes;  // one per candidate, in their order
    int Removed = 0;
    int Preserved = 0;
    int PendingReboot = 0;
    std::vector<Candidate> Failed;
    int HostsRemoved = 0;
    bool AnyFailure = false;
    bool Interrupted = false;  // Ctrl+C: the candidates after the current one were not started
};

// Every candidate the rule lets go is tried; each one lands in exactly one of Removed, Preserved,
// PendingReboot and Failed, with one log line each. After an interruption
// (interruptRequested) no further candidate is started.
[[nodiscard]] RemoveResult RemoveAll(const std::vector<Candidate>& candidates, RegistryScanner* scanner,
                                     const KeepRule& keep, Logger& log, const StringList& hostsEntries);

// The summary's count alone does not tell a technician what to do next: a
// removal that left anything to the restart ends with one line asking for it.
void remindRestart(Logger& log, const RemoveResult& r);

// What removing one item came to: Removed, PendingRestart or Failed.
struct Removal {
    RemovalOutcome outcome = RemovalOutcome::Removed;
    std::optional<Error> error;  // only for Failed
    // PendingRestart as a folder alone, where a user could have steered a
    // deletion of its entries: it goes at restart only if empty by then.
    bool onlyIfEmpty = false;
    std::string note;  // Removed: a line for the log, how it was done when that matters
};
// A status line given shows how far a file-system removal got and its waits.
[[nodiscard]] Removal removeOne(const Candidate& c, RegistryScanner* scanner, const StringList& hostsEntries,
                                 StatusLine* status = nullptr);
// Up to 8 attempts while the path is locked, then the restart registration;
// when that is refused too, the last removal error. Each attempt reaches the
// path anew as removeTree does, and with `seen` only what detection found
// there; a path that changed is a failure at once, never retried and never
// left to the restart.
[[nodiscard]] Removal removeFilesystem(const std::string& path, StatusLine* status = nullptr,
                                       const std::optional<SeenAt>& seen = std::nullopt);
// The log line of a candidate that a run keeps, and why.
std::string keptMessage(Protection kept, const std::string& path);
// The pause after failed attempt k (from 0): 150 ms doubled k times, at most 2 s.
std::chrono::milliseconds retryDelay(int failedAttempt);

// The pause between attempts; tests replace it to run without waiting.
// nullptr puts back the real sleep.
using SleepFunction = void (*)(std::chrono::milliseconds);
void setRemoveSleep(SleepFunction fn);
