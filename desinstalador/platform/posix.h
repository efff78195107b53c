// POSIX-only helpers: owners for descriptors and directory streams, and the
// listing as a file system without d_type gives it.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/error.h"
#include "platform/files.h"
#include "platform/unique.h"

inline int noFd() { return -1; }
inline void closeFd(int fd) { ::close(fd); }
inline DIR* noDir() { return nullptr; }
inline void closeDir(DIR* dir) { ::closedir(dir); }

using UniqueFd = UniqueAny<int, &closeFd, &noFd>;
using UniqueDir = UniqueAny<DIR*, &closeDir, &noDir>;

inline FileIdentity identityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Reads an open file from where it stands to its end, onto `content`; false
// once the content would pass maxBytes (the rest is not read).
[[nodiscard]] Result<bool> appendRest(int fd, const std::string& path, std::string& content,
                                      std::uint64_t maxBytes = UINT64_MAX);

// listFolder as it runs where readdir reports every type as DT_UNKNOWN (some
// network and older file systems): each entry is then told by an lstat. For
// tests of that path; the program itself calls listFolder.
[[nodiscard]] Result<FolderListing> listFolderWithoutDirentTypes(const std::string& path);
