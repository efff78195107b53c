// Deleting a whole tree now, and which paths a deletion (now or at the next
// restart) may act on at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"

// What detection found at a path: the entry and the folder that held it.
struct SeenAt {
    FileIdentity object;
    FileIdentity folder;
    bool operator==(const SeenAt&) const = default;
};
// The objects a path names now, its own entry never followed (a link is seen
// as itself where the system can show it); nothing when it cannot be asked.
std::optional<SeenAt> seenAt(const std::string& path);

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
// code. An interruption (interruptRequested) stops the walk between two
// entries: what is left stays, and the answer is interruptedRemoval(path).
//
// The way to the path is walked from its volume's root (on Windows the drive
// or share root, natively "/"), each folder opened relative to the one before
// without following links and checked to be the folder its parent lists under
// that name: a folder on the way that is now a link, a junction or something
// else fails with pathChanged, and a user who renames or links his folders
// meanwhile cannot lead the removal elsewhere. With `seen`, what detection
// found there, the folder holding the entry and the entry itself must still
// be those objects, and a path that no longer leads there is pathChanged
// too, never removed: only a name gone from the very folder detection saw
// counts as removed.
[[nodiscard]] Status removeTree(const std::string& path, const std::optional<SeenAt>& seen = std::nullopt);
// "interrompido durante a remocao de <path>", keyed "interrupted".
Error interruptedRemoval(const std::string& path);
// "o caminho mudou desde a deteccao: <part>", keyed "pathChanged": the part of
// a candidate's way that is no longer what detection saw.
Error pathChanged(const std::string& part);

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

// Why the path is refused, or nothing when it names an entry below a drive or
// share root. Refused: a NUL (the wide text would end there and name another
// path), bytes without an exact UTF-16 form (they would name another path),
// a relative path (it would be taken from the current folder), a drive or
// share root (never a leftover), and wildcards (a lookup would match other
// entries).
std::optional<std::string> windowsRemovalRefusal(std::string_view path);
// The path without its "\\?\" or "\\?\UNC\" form, so both forms meet the same rules.
std::string withoutLongPrefix(std::string_view path);
