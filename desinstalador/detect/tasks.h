// Scheduled tasks that start the signer. The files under the system's Tasks
// folder give only names, and any user may add one there: each task is asked
// of the task service, judged on the definition the service holds, and named
// by the path the service gives it.
#pragma once

#include <string>
#include <vector>

#include "candidate.h"
#include "command_rule.h"

class Logger;

// The tasks below `folder` (the task service's root) with an Exec action
// that starts the signer, each named by the service's own path
// ("\Folder\Name"). Only a file whose own definition starts the signer is
// asked of the service. A definition that cannot be read is one warning
// naming its file; a file the service does not know is no task.
std::vector<Candidate> detectTasks(const std::string& folder, const CommandContext& ctx, Logger& log);
