#include "platform/files.h"

#include <algorithm>

Result<std::vector<DirEntry>> listDir(const std::string& path) {
    auto entries = listDirUnsorted(path);
    if (entries) std::ranges::sort(*entries, {}, &DirEntry::name);
    return entries;
}
