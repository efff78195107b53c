#include "fs_lock.h"

#include <cerrno>

bool isLockedError(const Error& e) {
    const auto code = e.systemCode();
    return code && (*code == EACCES || *code == EPERM);
}
