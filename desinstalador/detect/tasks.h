// Scheduled tasks that start the signer: each task definition under the
// system's Tasks folder, every subfolder, read for its Exec actions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "candidate.h"
#include "command_rule.h"

// Definitions are a few kilobytes; a larger file is no task we read.
inline constexpr std::uint64_t kMaxTaskDefinitionBytes = 1 << 20;

// The tasks below `folder` (the task service's root) with an action that
// starts the signer, each named by its path in the service ("\Folder\Name").
// What cannot be listed or read is skipped.
std::vector<Candidate> detectTasks(const std::string& folder, const CommandContext& ctx);
