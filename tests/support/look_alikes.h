// Waiting on look-alike processes of the signer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// The program stops and counts every launcher and JVM of the machine.
// Natively that includes look-alikes of other test runs (a Wine process's
// command line shows in /proc too): succeeds once none runs, so that a test
// neither kills nor counts them.
::testing::AssertionResult noOtherSignerRuns();

// A child's command line shows once it has started for real (before exec a
// POSIX child still shows ours); waits for it, within reason.
bool commandLineShows(std::uint32_t pid, const std::string& needle);
