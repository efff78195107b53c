// Administrator rights and the elevated relaunch.
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <string>
#include <vector>

#include "base/error.h"
#include "exit_code.h"

class Logger;
class ReportFile;
struct Options;

template <class T, class F>
auto mapEach(const std::vector<T>& in, F fn) {
    std::vector<std::invoke_result_t<F, const T&>> out;
    out.reserve(in.size());
    for (const T& v : in) out.push_back(fn(v));
    return out;
}

// The elevated copy's arguments. It starts in the system folder, so every
// path option is made absolute against our current folder; it writes the log
// that this instance writes (logPath, when there is one), so that both runs
// land in one file; it works on this user's profile (userSid, when there is
// one) even when the prompt elevates it as another account; runId (when
// there is one) names the folder where such a copy keeps its own log and
// report; and the marker stands last, once.
std::vector<std::string> elevatedArgs(const std::vector<std::string>& args, const std::string& logPath,
                                      const std::string& userSid, const std::string& runId);

// "YYYYMMDD-HHMMSS-<pid>" of this process now: a name no other run has.
std::string newRunId();

// A single-quoted PowerShell string; every single quote (the typographic ones
// included) doubled.
std::string powershellQuote(const std::string& s);
// The PowerShell command that starts the program through the elevation
// prompt, waits for it and ends with 100 plus its exit code (99 when
// PowerShell learnt none). Each argument is
// quoted for a Windows command line first: Start-Process joins them with
// blanks and quotes nothing.
std::string elevationCommand(const std::string& exePath, const std::vector<std::string>& args);

struct ElevationResult {
    ExitCode status = ExitCode::Ok;  // the run's: the elevated copy's own, or 1 or 3
    std::optional<Error> error;
    bool copyRan = false;  // the elevated copy was started and has ended
};
// Starts the program again through powershell.exe and the elevation prompt,
// and waits until the elevated copy has ended.
[[nodiscard]] ElevationResult rerunElevated(const std::vector<std::string>& args);

// The elevation gate of every run: whether this one relaunches itself.
bool mayRelaunch(const Options& o);

// The elevated copy of a relaunch that the prompt started under another
// account than the one that asked for it.
bool fromAnotherAccount(const Options& o);

// Where this run writes its log and its report.
struct RunFiles {
    std::string log;     // empty: the default one
    std::string report;  // empty: none
    std::string notice;  // a warning for the log once it is open; empty: none
};
// The paths given, except for a copy elevated under another account: it
// never writes a path it was handed (even one that only administrators may
// change is the user's choice, and the user may not send its writes there),
// but into a folder of its own that the instance which relaunched it takes
// over, writing on at the user's paths with the user's own rights. A copy of
// the same account does the same where the log it was handed is not safe
// for an elevated run to append to (elevatedCreation). Where the usual
// folder of its own cannot be used (another user made it first), a spare
// one (makeSpareRunFolder), which the notice names.
[[nodiscard]] Result<RunFiles> filesOfThisRun(const Options& o);

// The relaunch from the first instance's side: starts the elevated copy,
// waits for it, passes on what it wrote (its log lines here, its report at
// ours) and ends with its code. The copy writes the report, unless it never
// ran or ended abnormally: then the relaunch's failure ends ours, with 3, or
// with 1 when the copy ran and its code was lost.
ExitCode relaunchElevated(Logger& log, const std::vector<std::string>& args, ReportFile& report);
