// What starts the signer without being named: logon values, scheduled tasks
// and shortcuts found by their target, each judged by the command rule
// against what detection found so far.
#pragma once

#include <string>
#include <vector>

#include "candidate.h"
#include "command_rule.h"
#include "config.h"
#include "profiles.h"

class Logger;
class RegistryScanner;

// Another user searched by their own folders and hive.
struct SearchedUser {
    UserProfile profile;
    UserFolders folders;
};

// The folders among the candidates, as found and where each really is.
std::vector<std::string> foundFoldersOf(const std::vector<Candidate>& found);

// %NAME% as it reads for the user: their profile and application-data
// folders, the machine's value for anything else.
std::function<std::string(std::string_view)> userVariables(const SearchedUser& user);

// The machine's logon values, tasks and all-users shortcuts, the run's own
// user's values and shortcuts when `ownUser`, and each other user's. scanner
// may be null: no registry then.
std::vector<Candidate> detectAutostart(const Config& cfg, RegistryScanner* scanner, Logger& log, bool ownUser,
                                       const std::vector<SearchedUser>& others,
                                       const std::vector<std::string>& foundFolders);
