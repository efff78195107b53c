// Deleting paths: a whole tree now, or at the next restart, and which paths
// either may act on at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error.h"

// Removes a file, or a folder with everything below it, entries before their
// folder. A link is removed as a link, never followed; a link Wine shows with
// reparse tag 0 (a Unix symbolic link) cannot be removed without reaching its
// target, so it stays and fails with ERROR_REPARSE_TAG_INVALID. Read-only
// entries are removed. A path that does not exist counts as removed. A path
// holding a NUL, a relative path, a drive or share root (and on Windows a
// wildcard) is refused. On failure the other entries are still tried and the
// first failure is returned with its system code.
[[nodiscard]] Status removeTree(const std::string& path);

// "\??\" + the lexically cleaned path, with "\" appended for a folder: the
// form the restart deletion list keeps.
std::string rebootRegistrationText(const std::string& path, bool isFolder);

// Registers the path for deletion at the next restart. A folder only goes
// when it is empty by then, so what still lies inside it is registered first,
// entries before their folder. Links are never registered (the deletion at
// restart might act on their target): a link given as the path is refused,
// and one inside a folder stays where it is. The POSIX build has no such
// registration and always fails.
[[nodiscard]] Status scheduleDeleteOnReboot(const std::string& path);

// Why the path is refused, or nothing when it names an entry below a drive or
// share root. Refused: a NUL (the wide text would end there and name another
// path), a relative path (it would be taken from the current folder), a drive
// or share root (never a leftover), and wildcards (a lookup would match other
// entries).
std::optional<std::string> windowsRemovalRefusal(std::string_view path);
