#include "platform/scheduled_tasks.h"

// No task service here: nothing is found, and nothing can be deleted.
std::string taskDefinitionsFolder() { return {}; }

Result<std::vector<std::string>> taskExecCommands(std::string_view) {
    return fail(Error::keyed("noTaskService", "tarefas agendadas indisponiveis nesta plataforma"));
}

Status deleteScheduledTask(const std::string&) {
    return fail(Error::keyed("noTaskService", "tarefas agendadas indisponiveis nesta plataforma"));
}
