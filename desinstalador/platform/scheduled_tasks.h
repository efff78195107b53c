// Scheduled tasks as the system keeps them: the task service holds each task
// and keeps its definition as a file under the Tasks folder, in the Task
// Scheduler's XML. A task is asked of and deleted through the service, by the
// path the service gives it, never by deleting its file (the service would
// keep the task registered).
#pragma once

#include <memory>
#include <string>

#include "base/error.h"

// %SystemRoot%\System32\Tasks; empty where there are no scheduled tasks.
std::string taskDefinitionsFolder();

// A task as the service holds it.
struct RegisteredTask {
    std::string path;        // the service's own path for it ("\Folder\Name")
    std::string definition;  // its XML as the service gives it, UTF-16 with a byte-order mark; empty when none
};

// One connection to the task service, made when first asked.
class TaskService {
public:
    TaskService();
    ~TaskService();
    TaskService(const TaskService&) = delete;
    TaskService& operator=(const TaskService&) = delete;

    // The task the service holds at `taskPath` ("\Folder\Name"); an error when
    // it holds none there.
    [[nodiscard]] Result<RegisteredTask> task(const std::string& taskPath);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

// A component that ends with a dot or a blank: the service drops those and
// would reach another task ("X." is "X" to it).
bool isNormalisedTaskName(const std::string& name);

// Deletes the task at `taskPath` ("\Folder\Name") through the task service;
// a task already gone is deleted. A path the service would read as another
// is refused.
[[nodiscard]] Status deleteScheduledTask(const std::string& taskPath);
