// Deletion at the next restart.
#pragma once

#include <string>

#include "error.h"

// "\??\" + the cleaned path, with "\" appended for a folder.
std::string rebootRegistrationText(const std::string& path, bool isFolder);
// Registers the path with MoveFileExW(MOVEFILE_DELAY_UNTIL_REBOOT); the POSIX
// build has no such registration and always fails.
Status scheduleDeleteOnReboot(const std::string& path);
