// The exit code of a run: the four values that the scripts which run the
// program read.
#pragma once

enum class ExitCode : int {
    Ok = 0,
    PartialFailure = 1,
    Usage = 2,
    Elevation = 3,
};

// A failure met once the run's own outcome is settled (its report, or the
// files an elevated copy left, could not be passed on): a success becomes a
// partial failure, a worse code stands.
constexpr ExitCode withLateFailure(ExitCode code) {
    return code == ExitCode::Ok ? ExitCode::PartialFailure : code;
}
