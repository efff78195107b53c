// Deletion at the next restart.
#pragma once

#include <string>

#include "error.h"

// "\??\" + the lexically cleaned path, with "\" appended for a folder: the
// form the restart deletion list keeps.
std::string rebootRegistrationText(const std::string& path, bool isFolder);

// Registers the path for deletion at the next restart. A folder only goes
// when it is empty by then, so what still lies inside it is registered first,
// entries before their folder. Links are never registered (the deletion at
// restart might act on their target): a link given as the path is refused,
// and one inside a folder stays where it is. The POSIX build has no such
// registration and always fails.
Status scheduleDeleteOnReboot(const std::string& path);
