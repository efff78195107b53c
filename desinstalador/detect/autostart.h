// What starts the signer without being named: logon values, scheduled tasks
// and shortcuts found by their target, each judged by the command rule
// against the folders detection found.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "candidate.h"
#include "certificates.h"
#include "config.h"
#include "detect/search.h"
#include "logon_values.h"
#include "platform/registry.h"
#include "profiles.h"

class Logger;

// What the stages after the users' scan take from another user's hive, read
// while it is loaded for the scan.
struct HiveReads {
    std::vector<LogonValue> logonValues;
    std::vector<std::string> startupMirror;      // names in the StartupFolder mirror
    std::vector<FoundCertificate> certificates;  // of the stores in the hive
};

// Another user searched by their own folders and hive.
struct SearchedUser {
    UserProfile profile;
    UserFolders folders;
    HiveReads hive;
};

// The folders among the candidates, as found and where each really is.
std::vector<std::string> foundFoldersOf(const std::vector<Candidate>& found, FinalPaths& finals);

// %NAME% as the machine reads it: the run's own environment.
std::string machineVariable(std::string_view name);
// %NAME% as it reads for the user: their profile and application-data
// folders, the machine's value for anything else.
std::function<std::string(std::string_view)> userVariables(const SearchedUser& user);

// The machine's logon values, tasks and all-users shortcuts, the run's own
// user's values and shortcuts when `ownUser`, and each other user's. registry
// may be null: no logon values then.
// The StartupFolder mirror values of the StartUp shortcuts among `found`: the
// machine's, the run's own user's when `ownUser`, and each other user's.
std::vector<Candidate> detectStartupMirrors(RegistryBackend* registry, bool ownUser,
                                            const std::vector<SearchedUser>& others, const std::vector<Candidate>& found);

std::vector<Candidate> detectAutostart(const Config& cfg, RegistryBackend* registry, Logger& log, bool ownUser,
                                       const std::vector<SearchedUser>& others,
                                       const std::vector<std::string>& foundFolders);
