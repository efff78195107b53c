// The command line: options, their parsing and the usage text.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "error.h"

inline constexpr const char* kVersion = "1.0.0";

enum ExitCode : int {
    kExitOk = 0,
    kExitPartialFailure = 1,
    kExitUsage = 2,
    kExitElevation = 3,
};

struct Options {
    bool DryRun = false;
    bool Yes = false;
    std::string ConfigFile;
    std::string LogFile;
    std::string ReportFile;  // the JSON run report; empty: none
    bool NoElevate = false;
    bool Elevated = false;
    bool RemoveProgramFiles = false;
    bool RemoveUserData = false;
    bool CheckKill = false;
    bool AllUsers = false;
    // The SID of the user whose run asked for elevation; honoured only with
    // --elevated.
    std::string ForUser;
    // Names the folder where a copy elevated under another account keeps its
    // log and report when the paths it was given are not safe to write, so
    // that the instance that relaunched it finds them; only with --elevated.
    std::string RunId;
    bool Help = false;
    bool Version = false;  // --version: "desinstalador <version>" and nothing else
};

struct ParsedArgs {
    Options options;               // every recognised field, also on error
    std::optional<Error> error;    // "argumento desconhecido: %s", the first one
};

[[nodiscard]] ParsedArgs parseArgs(const std::vector<std::string>& args);
void usage(std::ostream& out);
