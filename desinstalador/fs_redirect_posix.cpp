#include "fs_redirect.h"

// There is no file-system redirection to turn off here.
std::function<void()> disableFSRedirection() {
    return [] {};
}
