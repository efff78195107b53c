// The 32-bit file-system redirection, off for the whole run.
#pragma once

#include <functional>

// Turns the redirection off and returns the action that restores it; the
// action does nothing when the redirection could not be turned off.
std::function<void()> disableFSRedirection();
