#include "platform/files.h"

#include <algorithm>
#include <random>

#include "base/paths.h"
#include "base/text.h"

Result<std::vector<DirEntry>> listDir(const std::string& path) {
    auto entries = listDirUnsorted(path);
    if (entries) std::ranges::sort(*entries, {}, &DirEntry::name);
    return entries;
}

bool isWithin(std::string_view path, std::string_view folder) {
    const std::string p = lower(cleanPath(path));
    const std::string f = lower(cleanPath(folder));
    if (!startsWith(p, f)) return false;
    if (p.size() == f.size()) return true;
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    // A root (C:\, /) already ends with its separator.
    return separator(f.back()) || separator(p[f.size()]);
}

Error missingFolderError(const std::string& path, std::uint32_t code) {
    const size_t cut = path.find_last_of("/\\");
    return Error::system("a pasta " + (cut == std::string::npos ? std::string(".") : path.substr(0, cut)) + " nao existe",
                         code);
}

std::string unguessableHex() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device random;
    std::string digits;
    for (int i = 0; i < 16; ++i) digits += kHex[random() & 0xF];
    return digits;
}

std::string temporaryNameFor(const std::string& path) { return path + "." + unguessableHex() + ".tmp"; }
