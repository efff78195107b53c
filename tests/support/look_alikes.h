// Waiting on look-alike processes of the signer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The program stops and counts every launcher and JVM of the machine.
// Natively that includes look-alikes of other test runs (a Wine process's
// command line shows in /proc too): succeeds once none runs, so that a test
// neither kills nor counts them.
::testing::AssertionResult noOtherSignerRuns();

// A child's command line shows once it has started for real (before exec a
// POSIX child still shows ours); waits for it, within reason.
bool commandLineShows(std::uint32_t pid, const std::string& needle);

// The log lines without those about processes other than `ours`. Wine gives
// each console program a conhost.exe of its own: the walk of a launcher's
// tree ends those too (nameless when the snapshot caught one still
// starting), or finds one already gone with its program.
std::vector<std::string> withoutOtherProcesses(std::vector<std::string> lines, const std::set<std::uint32_t>& ours);
