// Deleting paths: a whole tree now, or at the next restart, and which paths
// either may act on at all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

// Removes a file, or a folder with everything below it, entries before their
// folder, without following any link. The walk holds each folder open and
// reaches its entries through it, never through the path again, and acts
// only on the object the listing named: a folder that became a link or
// another object since it was listed is a failure of that entry and is
// neither entered nor deleted. A link is removed as a link; a link Wine shows
// with reparse tag 0 (a Unix symbolic link) cannot be removed without
// reaching its target, so it stays and fails with ERROR_REPARSE_TAG_INVALID.
// On Windows a folder's other entries go several at a time, on helper threads.
// It works at any depth: no recursion, and natively a bounded number of open
// folders. Read-only entries are removed. A path that does not exist counts
// as removed; the path counts as removed only once it is gone. A path holding
// a NUL, a relative path, a drive or share root (and on Windows a wildcard or
// a name without an exact UTF-16 form) is refused. On failure the other
// entries are still tried and the first failure is returned with its system
// code.
[[nodiscard]] Status removeTree(const std::string& path);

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

// For tests only: called by removeTree after each folder has been listed and
// before any of its entries is touched, with the folder's path. Null, as the
// program leaves it, calls nothing.
using TreeListedHook = void (*)(const std::string& folder);
void setTreeListedHook(TreeListedHook hook);
void runTreeListedHook(const std::string& folder);

// Told how many entries removeTree has just deleted, on the thread that
// called it, so that a long removal can show how far it got. Null, as the
// program leaves it outside a removal, calls nothing.
using RemovedEntriesHook = void (*)(std::size_t count);
void setRemovedEntriesHook(RemovedEntriesHook hook);
void runRemovedEntriesHook(std::size_t count);

// "\??\" + the lexically cleaned path, with "\" appended for a folder: the
// form the restart deletion list keeps.
std::string rebootRegistrationText(const std::string& path, bool isFolder);

// What a restart registration covers.
enum class RebootScope {
    Whole,        // a file, or a folder with every entry inside it
    OnlyIfEmpty,  // a folder alone: the restart deletes it only if empty by then
};

// Registers the path for deletion at the next restart. Entry by entry
// (entries before their folder, so the folder is empty when its turn comes)
// only in a tree that no standard user can change: the path and every folder
// above it below the root, and every folder inside it, owned by and writable
// only by administrators (Administrators, SYSTEM, TrustedInstaller). In any
// other tree a user could turn a folder into a junction before the restart
// and steer the deletion elsewhere, so only the path itself is registered.
// Links are never registered: a link given as the path is refused, and one
// inside a folder fails the registration. A registration that fails half-way
// takes back what it registered, so nothing of the path stays pending. The
// POSIX build has no such registration and always fails.
[[nodiscard]] Result<RebootScope> scheduleDeleteOnReboot(const std::string& path);

// True when no standard user can change the path or anything that leads to
// it: on Windows the owner and the DACL of the path and of every folder
// above it below the root (see scheduleDeleteOnReboot); on POSIX each of them
// owned by root and writable by neither group nor others.
bool onlyAdminsCanChange(const std::string& path);

// Why the path is refused, or nothing when it names an entry below a drive or
// share root. Refused: a NUL (the wide text would end there and name another
// path), bytes without an exact UTF-16 form (they would name another path),
// a relative path (it would be taken from the current folder), a drive or
// share root (never a leftover), and wildcards (a lookup would match other
// entries).
std::optional<std::string> windowsRemovalRefusal(std::string_view path);
// The path without its "\\?\" or "\\?\UNC\" form, so both forms meet the same rules.
std::string withoutLongPrefix(std::string_view path);
