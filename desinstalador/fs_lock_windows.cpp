// Placeholder until this unit is written; replaced by its owner.
#include "fs_lock.h"
bool isLockedError(const Error&) { return false; }
