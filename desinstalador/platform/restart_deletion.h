// Deleting at the next restart what cannot be deleted now, and only where the
// restart will delete what was meant.
#pragma once

#include <string>

#include "base/error.h"

// For tests only, since Wine shows no folder owned by administrators and
// never refuses a restart registration: when set, `adminsOnly` decides in
// place of a folder's owner and DACL, and `refuse` is asked before each
// restart registration (true: it fails as access denied). Null, as the
// program leaves them, leaves both to the system.
struct RestartRegistrationHooks {
    bool (*adminsOnly)(const std::string& folder) = nullptr;
    bool (*refuse)(const std::string& path) = nullptr;
};
void setRestartRegistrationHooks(RestartRegistrationHooks hooks);
const RestartRegistrationHooks& restartRegistrationHooks();

// "\??\" + the lexically cleaned path, with "\" appended for a folder: the
// form the restart deletion list keeps.
std::string restartRegistrationText(const std::string& path, bool isFolder);

// What a restart registration covers.
enum class RestartScope {
    Whole,        // a file, or a folder with every entry inside it
    OnlyIfEmpty,  // a folder alone: the restart deletes it only if empty by then
};

// Registers the path, which could not be removed now for the reason `why`,
// for deletion at the next restart, and only where the restart will do it.
// Only in a tree that no standard user can change (the path and every folder
// above it up to the volume root trusted by the trust rule without the run's
// own user): elsewhere a user could turn a folder on the way into a junction
// before the restart and steer the deletion. There a file is registered, and
// a folder entry by entry (entries before their folder, so the folder is
// empty when its turn comes) while every folder inside is trusted as well.
// Otherwise a folder is registered alone, which the restart deletes only if
// empty by then; while it still holds an entry that nothing will delete, it
// is not registered and the error names that entry and asks for a run after
// the restart. A file in such a tree is not registered. Links are never
// registered. A registration that fails half-way takes back what it
// registered. On every other failure the error is `why`. The POSIX build has
// no such registration and always fails with `why`.
[[nodiscard]] Result<RestartScope> scheduleDeleteOnReboot(const std::string& path, const Error& why);

// True when no standard user can change the path or anything that leads to
// it: the trust rule without the run's own user, from the volume root down.
bool onlyAdminsCanChange(const std::string& path);
