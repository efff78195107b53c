// Which Windows paths a removal, or a deletion at the next restart, may act
// on at all. Lexical only: nothing here touches the disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Why the path is refused, or nothing when it names an entry below a drive or
// share root. Refused: a NUL (the wide text would end there and name another
// path), a relative path (it would be taken from the current folder), a drive
// or share root (never a leftover), and wildcards (a lookup would match other
// entries).
std::optional<std::string> windowsRemovalRefusal(std::string_view path);
