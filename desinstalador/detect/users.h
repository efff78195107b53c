// The other users' part of detection: each profile's folders, where the
// user's own shell-folder values put them, and the keys of the user's hive.
#pragma once

#include <optional>
#include <vector>

#include "candidate.h"
#include "config.h"
#include "base/error.h"
#include "detect/autostart.h"
#include "detect/search.h"
#include "logon_values.h"
#include "platform/registry.h"
#include "profiles.h"

class Logger;

// What detection takes from another user's profile.
struct UserScan {
    UserFolders folders;
    std::vector<Candidate> keys;
    std::vector<LogonValue> logonValues;
    std::optional<Error> hiveError;  // the hive could not be reached: usual folders, no keys
};
// What is left of a user's scan without the user's hive (none to read, or
// `hiveError`): the usual folders under the profile and no keys.
UserScan usualUserScan(const UserProfile& p, std::optional<Error> hiveError = std::nullopt);
// The user's folders and keys, through the hive where it is: loaded for the
// scan only when the user is not logged on.
UserScan scanUser(RegistryBackend& reg, const Config& cfg, const UserProfile& p);

// The folders and keys of the users; registry may be null, and each user's
// folders are then searched at their usual locations. A user whose hive
// cannot be reached, and each shell-folder value refused, is one warning.
// `searched` receives each user with the folders searched and the logon
// values read, for what starts the signer.
std::vector<Candidate> detectOtherUsers(const Config& cfg, RegistryBackend* registry, Logger& log,
                                        const std::vector<UserProfile>& users, Search& search,
                                        std::vector<SearchedUser>& searched);
