// Process primitives: a snapshot with command lines, terminating one process
// and waiting for its end.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "error.h"

struct procInfo {
    std::uint32_t PID = 0;
    std::uint32_t ParentPID = 0;
    std::string Image;        // executable file name, lower-cased
    std::string CommandLine;  // empty when it cannot be read
    bool Wow64 = false;
};

// Fails only when the snapshot cannot be taken.
Result<std::vector<procInfo>> procScan();
Status procKill(std::uint32_t pid);
// True when the process is taken as ended (also when it cannot be opened).
bool procWaitExit(std::uint32_t pid, std::chrono::nanoseconds timeout);
