#pragma once

#include "error.h"

// Permission denied, or system error 5, 32 or 33 anywhere in the chain.
bool isLockedError(const Error& e);
