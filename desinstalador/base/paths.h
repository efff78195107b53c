// Lexical path rules: nothing here touches the disk.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Windows rules: "/" becomes "\", runs of separators collapse, "." elements go,
// ".." removes the element before it (one right after the root is dropped), a
// trailing separator goes (a drive root such as C:\ keeps it), "" becomes ".".
std::string cleanWindowsPath(std::string_view path);
// The elements joined with "\" (empty ones skipped), then cleaned.
std::string joinWindowsPath(std::initializer_list<std::string_view> elems);

// The same rules for POSIX paths, with "/" as the only separator.
std::string cleanPosixPath(std::string_view path);
std::string joinPosixPath(std::initializer_list<std::string_view> elems);

// The rules of the platform the program runs on.
std::string cleanPath(std::string_view path);
std::string joinPath(std::initializer_list<std::string_view> elems);
