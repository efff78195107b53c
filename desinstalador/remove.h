// The removal engine: each candidate removed by its kind, protected ones kept,
// locked paths retried and then registered for deletion at the next restart.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "candidate.h"
#include "config.h"
#include "error.h"

class Logger;
class RegistryScanner;

struct RemoveResult {
    int Removed = 0;
    int Preserved = 0;
    int PendingReboot = 0;
    std::vector<Candidate> Failed;
    int HostsRemoved = 0;
    bool AnyFailure = false;
};

RemoveResult RemoveAll(const std::vector<Candidate>& candidates, RegistryScanner* scanner,
                       bool allowProgramFiles, bool allowUserData, Logger& log,
                       const StringList& hostsEntries);

struct RemoveOutcome {
    bool registered = false;      // scheduled for deletion at the next restart
    std::optional<Error> error;
};
RemoveOutcome removeOne(const Candidate& c, RegistryScanner* scanner, const StringList& hostsEntries);
RemoveOutcome removeFilesystem(const std::string& path);
std::chrono::milliseconds retryDelay(int failedAttempt);

// The pause between attempts; tests replace it to run without waiting.
using SleepFunction = void (*)(std::chrono::milliseconds);
void setRemoveSleep(SleepFunction fn);
