// The user profiles of the machine: which there are, where each user's
// folders lie, and reaching a user's hive below HKEY_USERS, loaded from
// NTUSER.DAT only while it is used.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/registry.h"

inline constexpr std::string_view kProfileList = "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
// A hive that we load is shown as HKEY_USERS\<this prefix><SID>.
inline constexpr std::string_view kLoadedHivePrefix = "desinstalador-";

struct UserProfile {
    std::string Sid;
    std::string Folder;  // ProfileImagePath, expanded

    bool operator==(const UserProfile&) const = default;
};

// The profiles of ProfileList whose folder exists, in the order listed; the
// service accounts (S-1-5-18, -19, -20) and keys that are not a plain SID
// (the ".bak" copies Windows leaves) are left out.
std::vector<UserProfile> listProfiles(RegistryBackend& reg);

// Whose folders and keys a run searches besides the machine's own.
struct UserScope {
    bool own = true;                  // the run's own environment and HKCU
    std::vector<UserProfile> others;  // each by their own folders and hive

    bool operator==(const UserScope&) const = default;
};
// From the machine's profiles: with `forUser` naming another account's
// profile (the user whose run was elevated as someone else), that profile in
// place of the run's own; with allUsers every profile, the run's own account
// searched once.
UserScope chooseUsers(const std::vector<UserProfile>& all, std::string_view ownSid, std::string_view forUser,
                      bool allUsers);
// The ProfileList entry of one SID; empty Folder when there is none.
UserProfile profileOf(RegistryBackend& reg, const std::string& sid);

// %NAME% replaced by lookup(NAME) where that is not empty; everything else
// stays as it is.
std::string expandVariables(std::string_view text, const std::function<std::string(std::string_view)>& lookup);

// <root>\Microsoft\Windows\Start Menu\Programs, root being a user's roaming
// application data or ProgramData; empty for an empty root.
std::string startMenuPrograms(const std::string& root);
// The StartUp folder of a Start Menu's Programs; empty for an empty one.
std::string startUpFolder(const std::string& programs);

// The folders of one user that detection searches.
struct UserFolders {
    std::string Roaming;   // application data (APPDATA)
    std::string Local;     // local application data (LOCALAPPDATA)
    std::string Programs;  // Start Menu\Programs
    std::string Desktop;
    // The user's own values that were not used, as "name: value".
    std::vector<std::string> Refused;
    // Folders left empty above, not searched at all: the usual location as
    // well leads out of the profile. As "name: folder".
    std::vector<std::string> Skipped;

    bool operator==(const UserFolders&) const = default;
};
// Where Windows puts them below a profile folder.
UserFolders usualFolders(const std::string& profileFolder);
// The same, each kept only when it is missing or its final path lies inside
// the profile's: a link or junction made of a usual folder would otherwise
// have another user's folders listed, and deleted, as this user's.
UserFolders usualFoldersWithin(const std::string& profileFolder);
// Those named by the user's "User Shell Folders" key in the hive shown as
// HKEY_USERS\<hive>, %USERPROFILE% meaning the profile's folder; the usual
// location for a value that is missing or names another user's variable.
// The user writes these values, and an administrator's run lists and deletes
// below them: a value is used only when it is a plain drive path whose final
// path (links, junctions and short names resolved) lies inside the profile's
// own; any other is Refused and the usual location searched instead, as
// usualFoldersWithin keeps it.
UserFolders shellFolders(RegistryBackend& reg, const std::string& hive, const std::string& profileFolder);

// Runs `use` with the name below HKEY_USERS of the user's hive: the SID when
// the user is logged on, else the profile's NTUSER.DAT loaded under a name of
// ours, unloaded again on every road out of the call. Both errors are kept
// when the use and the unloading fail.
[[nodiscard]] Status withUserHive(RegistryBackend& reg, const UserProfile& p,
                                  const std::function<Status(const std::string& hive)>& use);
