// POSIX-only helpers: owners for descriptors and directory streams.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include "platform/unique.h"

inline int noFd() { return -1; }
inline void closeFd(int fd) { ::close(fd); }
inline DIR* noDir() { return nullptr; }
inline void closeDir(DIR* dir) { ::closedir(dir); }

using UniqueFd = UniqueAny<int, &closeFd, &noFd>;
using UniqueDir = UniqueAny<DIR*, &closeDir, &noDir>;
