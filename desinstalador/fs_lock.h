// Whether a failed removal is worth retrying: the path is held or guarded by
// someone else for now.
#pragma once

#include "error.h"

// Permission denied (EACCES, EPERM on POSIX; 5 on Windows), a sharing
// violation (32) or a lock violation (33), on the error or on its nearest
// cause that carries a system code.
bool isLockedError(const Error& e);
