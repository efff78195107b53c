// Deleting paths: a whole tree now, or at the next restart, and which paths
// either may act on at all.
#pragma once

#include <cstddef>
#include <cstdint>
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

// What an open's NTSTATUS means to the removal walk. Every open completes at
// once when an oplock is held on the object (a user can hold one on a file of
// their own with no intent to acknowledge its break): STATUS_OPLOCK_BREAK_IN_
// PROGRESS then comes back with a handle, which is closed and taken as a
// sharing violation, retried and then given the restart road.
enum class OpenOutcome { Opened, Busy, Missing, Failed };
OpenOutcome classifyOpenStatus(std::int32_t status);

// "\??\" + the lexically cleaned path, with "\" appended for a folder: the
// form the restart deletion list keeps.
std::string rebootRegistrationText(const std::string& path, bool isFolder);

// What a restart registration covers.
enum class RebootScope {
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
[[nodiscard]] Result<RebootScope> scheduleDeleteOnReboot(const std::string& path, const Error& why);

// True when no standard user can change the path or anything that leads to
// it: the trust rule without the run's own user, from the volume root down.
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
