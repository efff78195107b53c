// Administrator rights and the elevated relaunch.
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <string>
#include <vector>

#include "base/error.h"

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
    int status = 0;  // the run's exit code: the elevated copy's own, or 1 or 3
    std::optional<Error> error;
    bool copyRan = false;  // the elevated copy was started and has ended
};
// Starts the program again through powershell.exe and the elevation prompt,
// and waits until the elevated copy has ended.
[[nodiscard]] ElevationResult rerunElevated(const std::vector<std::string>& args);
