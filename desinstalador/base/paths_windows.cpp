#include "base/paths.h"

// This platform's paths follow its own rules.
std::string cleanPath(std::string_view path) { return cleanWindowsPath(path); }

std::string joinPath(std::initializer_list<std::string_view> elems) { return joinWindowsPath(elems); }
