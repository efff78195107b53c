#include "fs_lock.h"

#include <windows.h>

bool isLockedError(const Error& e) {
    const auto code = e.systemCode();
    return code && (*code == ERROR_ACCESS_DENIED || *code == ERROR_SHARING_VIOLATION || *code == ERROR_LOCK_VIOLATION);
}
