// The other users' part of detection: each profile's folders, where the
// user's own shell-folder values put them, and the keys of the user's hive.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "candidate.h"
#include "config.h"
#include "base/error.h"
#include "detect/autostart.h"
#include "detect/search.h"
#include "logon_values.h"
#include "platform/registry.h"
#include "profiles.h"
#include "registry_scan.h"

class Logger;

// How detection read a user's registry.
enum class HiveRead {
    AlreadyLoaded,  // under HKEY_USERS already: the user is logged on, or the run's own account
    LoadedByRun,    // loaded from NTUSER.DAT while it was read, then unloaded
    Unreadable,     // could not be read: the usual folders only, no keys
};

// A profile that detection examined, and how: a report tells a clean profile
// from one it never looked at.
struct ExaminedProfile {
    std::string Sid;
    std::string Folder;
    HiveRead Hive = HiveRead::AlreadyLoaded;
    std::string HiveError;  // why, when Unreadable

    bool operator==(const ExaminedProfile&) const = default;
};

// What detection takes from another user's profile.
struct UserScan {
    UserFolders folders;
    std::vector<Candidate> keys;
    HiveReads hive;
    std::optional<Error> hiveError;  // the hive could not be reached: usual folders, no keys
    bool hiveLoadedByRun = false;    // the user was not logged on: NTUSER.DAT was loaded for the scan
    UnlistedKeys unlisted;
    InstallFolders installFolders;  // named by the user's uninstall entries that are not candidates
};
// What is left of a user's scan without the user's hive (none to read, or
// `hiveError`): the usual folders under the profile that stay inside it
// (usualFoldersWithin), and no keys.
UserScan usualUserScan(const UserProfile& p, std::optional<Error> hiveError = std::nullopt);
// The user's folders and keys, through the hive where it is: loaded for the
// scan only when the user is not logged on.
UserScan scanUser(RegistryBackend& reg, const Config& cfg, const UserProfile& p);

// The folders and keys of the users; registry may be null, and each user's
// folders are then searched at their usual locations. A user whose hive
// cannot be reached, each shell-folder value refused, each usual folder that
// leads out of the profile and each key that cannot be listed is one warning.
// Each user is added to `examined`, in their order, and to `searched` with
// the folders searched and what was read in their hive for the later stages
// (logon values, the StartUp mirror, the certificate stores). The folders
// that their other programs' uninstall entries name go to installFolders.
std::vector<Candidate> detectOtherUsers(const Config& cfg, RegistryBackend* registry, Logger& log,
                                        const std::vector<UserProfile>& users, Search& search,
                                        std::vector<ExaminedProfile>& examined,
                                        std::vector<SearchedUser>& searched, InstallFolders& installFolders);
