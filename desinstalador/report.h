// The machine-readable report of a run, for the tools that run the program on
// many machines: what was found, what became of each item, which processes
// were stopped, and how the run ended.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "candidate.h"
#include "detect/users.h"
#include "exit_code.h"
#include "options.h"
#include "platform/process_table.h"
#include "platform/system.h"
#include "remove.h"

class Logger;

// How a run ended, as a key that does not change with the wording.
enum class RunResult {
    Running,  // written at the start: a run that dies leaves this, never an older success
    Removed,
    NothingToRemove,
    NothingRemoved,  // items found, every one kept: nothing removed, pending or failed
    DryRun,
    CheckKill,
    Cancelled,
    NoAnswer,  // the question met the end of its input: nobody there to answer
    PartialFailure,
    UsageError,
    ConfigError,
    ElevationFailed,
    Interrupted,
};
const char* resultKey(RunResult r);
// The code a run ends with when it ends with this result. Only a failed
// relaunch may end otherwise: a copy that ran and whose code was lost is a
// partial failure.
ExitCode exitCodeOf(RunResult r);

struct ReportProcess {
    procInfo Info;
    bool Stopped = false;  // gone after the stop; never for the inspection
};

// The figures of the summary line; all 0 when nothing was attempted.
struct ReportCounts {
    int Removed = 0;
    int Preserved = 0;
    int PendingRestart = 0;
    int HostsRemoved = 0;
    int Failed = 0;
};

// What the roads of a run record as they go.
struct RunReport {
    std::string StartedAt;
    std::vector<std::string> Arguments;  // as given, without the program name
    Mode RunMode = Mode::Interactive;
    std::string LogPath;                 // empty: the run wrote no log
    std::string ConfigPath;              // the alvos.json in use; empty: the built-in lists
    RunResult Result = RunResult::Running;
    std::string Error;                   // why the run ended with 2 or 3, was interrupted or not relaunched
    std::vector<std::string> Warnings;   // the text of each warning line, in order
    std::vector<CandidateOutcome> Candidates;
    ReportCounts Counts;
    std::vector<ReportProcess> Processes;  // found when the stop began, or listed by the inspection
    // With --all-users: every profile detection examined, the run's own first.
    std::optional<std::vector<ExaminedProfile>> Profiles;
};

// Found and left as they were: a dry run, a cancelled run.
void recordListed(RunReport& report, const std::vector<Candidate>& candidates);
void recordRemoval(RunReport& report, const RemoveResult& removal);

// ISO 8601 with the offset: "2026-12-16T10:04:05-03:00".
std::string isoTimestamp(const ZonedTime& t);

// What is known only when the run ends; a run still going has no end time
// and no exit code.
struct ReportEnd {
    std::string Machine;
    std::string User;
    bool Elevated = false;
    std::string EndedAt;
    std::optional<int> ExitCode;
};
// The JSON document, UTF-8, ending with a line break.
std::string reportJson(const RunReport& report, const ReportEnd& end);

// The report of one run from its start to its last write, and the file it
// goes to (none: the run writes no report, and only records).
class ReportFile {
public:
    ReportFile(std::string path, RunReport report);

    RunReport& record() { return report_; }
    // Records how the run ended, and returns the code of that end.
    ExitCode end(RunResult result, std::string error = {});

    // Replaces the file with the report of a run that has just started
    // (result "running"): it proves that the report can be written before the
    // run changes anything, and a run that dies leaves no older report behind.
    [[nodiscard]] bool start(Logger& log);
    // An elevated copy writes the report from here on, at our path or in its
    // own folder for takeOver: the last write is not ours.
    void handOver() { handedOver_ = true; }
    // Puts the report that an elevated copy left at copysReport in our file.
    ExitCode takeOver(const std::string& copysReport, ExitCode code, Logger& log);
    // Replaces the file with the report of a run that ends with `code`, the
    // warnings of the log included, unless it was handed over.
    ExitCode finish(ExitCode code, Logger& log);
    // takeOver and finish return the code to end with: a report that cannot
    // be written is a late failure (withLateFailure).

private:
    // A file that cannot be written is one error line.
    Status put(const Result<std::string>& text, Logger& log);

    std::string path_;
    RunReport report_;
    bool handedOver_ = false;
};
