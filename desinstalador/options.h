// The command line: options, their parsing and the usage text.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

inline constexpr const char* kVersion = "1.0.0";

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

// One option of the command line. A flag is its exact spelling; an option
// with a value is its spelling up to "=" and the value after it.
struct OptionSpec {
    std::string_view name;                 // "--dry-run", or "--log=" for a value
    bool Options::*flag = nullptr;         // set by a flag
    std::string Options::*value = nullptr;  // taken by an option with a value
    bool emptyValue = true;                // an empty value is read (false: it is an unknown argument)
    bool path = false;                     // the value is a path (the elevated copy gets it absolute)
    std::string_view help;                 // its lines in the usage; none for the options of the relaunch
};

// The elevated copy's marker and the options the relaunch writes itself.
inline constexpr std::string_view kElevatedMarker = "--elevated";
inline constexpr std::string_view kLogOption = "--log=";
inline constexpr std::string_view kForUserOption = "--for-user=";
inline constexpr std::string_view kRunIdOption = "--run-id=";

// Every option, in the order of the usage.
extern const std::vector<OptionSpec> kOptionTable;
// The option that the argument is, or null.
const OptionSpec* findOption(std::string_view arg);

struct ParsedArgs {
    Options options;               // every recognised field, also on error
    std::optional<Error> error;    // "argumento desconhecido: %s", the first one
};

// The run's road. The options name it in this order of precedence:
// --check-kill, --dry-run, --yes; without any of them the run asks.
enum class Mode { CheckKill, DryRun, Unattended, Interactive };
Mode modeOf(const Options& o);
// The banner's "modo:" text.
std::string_view modeName(Mode m);
// The same as a key that does not change with the wording: the report's modeKey.
std::string_view modeKey(Mode m);

[[nodiscard]] ParsedArgs parseArgs(const std::vector<std::string>& args);
void usage(std::ostream& out);
