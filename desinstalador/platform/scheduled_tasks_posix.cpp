#include "platform/scheduled_tasks.h"

// No task service here: nothing is found, and nothing can be deleted.
namespace {

Error noTaskService() { return Error::keyed("noTaskService", "tarefas agendadas indisponiveis nesta plataforma"); }

}  // namespace

struct TaskService::Connection {};

TaskService::TaskService() = default;
TaskService::~TaskService() = default;

std::string taskDefinitionsFolder() { return {}; }

Result<RegisteredTask> TaskService::task(const std::string&) { return fail(noTaskService()); }

Status deleteScheduledTask(const std::string&) { return fail(noTaskService()); }
