// Scheduled tasks as the system keeps them: each task's definition is a file
// under the Tasks folder, in the Task Scheduler's XML; a task is deleted
// through the task service, by its path there, never by deleting its file
// (the service would keep the task registered).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// %SystemRoot%\System32\Tasks; empty where there are no scheduled tasks.
std::string taskDefinitionsFolder();

// The Exec actions of a task definition (UTF-16 or UTF-8, as the file says),
// each as one command line: the program quoted, then its arguments. A file
// that is not such a definition is an error.
[[nodiscard]] Result<std::vector<std::string>> taskExecCommands(std::string_view definition);

// Deletes the task at `taskPath` ("\Folder\Name") through the task service;
// a task already gone is deleted.
[[nodiscard]] Status deleteScheduledTask(const std::string& taskPath);
