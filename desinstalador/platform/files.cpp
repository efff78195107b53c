#include "platform/files.h"

#include <algorithm>
#include <random>

Result<std::vector<DirEntry>> listDir(const std::string& path) {
    auto entries = listDirUnsorted(path);
    if (entries) std::ranges::sort(*entries, {}, &DirEntry::name);
    return entries;
}

std::string temporaryNameFor(const std::string& path) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device random;
    std::string name = path + ".";
    for (int i = 0; i < 16; ++i) name += kHex[random() & 0xF];
    return name + ".tmp";
}
