// The machine-readable report of a run, for the tools that run the program on
// many machines: what was found, what became of each item, which processes
// were stopped, and how the run ended.
#pragma once

#include <string>
#include <vector>

#include "candidate.h"
#include "platform/process_table.h"
#include "platform/system.h"
#include "remove.h"

class Logger;

struct ReportCandidate {
    Candidate Item;
    std::string Outcome;  // "removed", "preserved", "pendingRestart", "failed" or "listed"
    std::string Error;    // the failure's text, only for "failed"
    bool OnlyIfEmpty = false;  // "pendingRestart": the folder alone, deleted at restart only if empty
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
    std::string Mode;                    // the banner's "modo:" text
    std::vector<ReportCandidate> Candidates;
    ReportCounts Counts;
    std::vector<procInfo> Processes;  // stopped, or listed by the inspection
};

// Found and left as they were: a dry run, a cancelled run.
void recordListed(RunReport& report, const std::vector<Candidate>& candidates);
void recordRemoval(RunReport& report, const RemoveResult& removal);

// ISO 8601 with the offset: "2026-12-16T10:04:05-03:00".
std::string isoTimestamp(const ZonedTime& t);

// What is known only when the run ends.
struct ReportEnd {
    std::string Machine;
    std::string User;
    bool Elevated = false;
    std::string EndedAt;
    int ExitCode = 0;
};
// The JSON document, UTF-8, ending with a line break.
std::string reportJson(const RunReport& report, const ReportEnd& end);

// Replaces `path` with the report of a run that ends with exitCode, and
// returns the code to end with: a report that cannot be written is one error
// line, and turns a success into 1.
int writeReport(const std::string& path, const RunReport& report, int exitCode, Logger& log);
