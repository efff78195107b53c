#include "detect/tasks.h"

#include <algorithm>

#include "base/paths.h"
#include "base/text.h"
#include "logger.h"
#include "platform/files.h"
#include "platform/scheduled_tasks.h"
#include "task_definition.h"

namespace {

// Task folders nest a few levels; the bound keeps a looping tree finite.
constexpr int kMaxDepth = 16;
// The longest definition asked of the task service, in UTF-16 units. Wine's
// service parses the definition inside our own process, and its XML reader
// reads UTF-16 right only in its first 8 KB: past that it fails, hangs or
// faults (measured under Wine 8). A program's task is a few thousand units.
constexpr std::size_t kMaxAskedUnits = 4000;

std::string signerCommand(const std::vector<std::string>& commands, const CommandContext& ctx) {
    for (const std::string& command : commands) {
        if (startsSigner(command, ctx)) return command;
    }
    return {};
}

class TaskWalk {
public:
    TaskWalk(const CommandContext& ctx, Logger& log) : ctx_(ctx), log_(log) {}

    void walk(const std::string& folder, const std::string& taskFolder, int depth) {
        const auto entries = listDir(folder);
        if (!entries) return;
        for (const DirEntry& e : *entries) {
            const std::string path = joinPath({folder, e.name});
            if (e.type != EntryType::Folder && e.type != EntryType::Other) continue;  // a link is not followed
            if (isNormalisedTaskName(e.name)) {
                log_.Warn("tarefa agendada ignorada, o servico de tarefas le outro nome: " + path);
                continue;
            }
            const std::string taskPath = taskFolder + "\\" + e.name;
            if (e.type == EntryType::Folder) {
                if (depth < kMaxDepth) walk(path, taskPath, depth + 1);
            } else {
                judge(path, taskPath);
            }
        }
    }

    std::vector<Candidate> found;

private:
    void judge(const std::string& file, const std::string& taskPath) {
        // One bounded read through one open: a file that grows or is sparse
        // is read no further than the bound.
        const auto bytes = readFileHead(file, kMaxTaskDefinitionBytes + 1);
        if (!bytes) {
            log_.Warn("tarefa agendada ignorada, nao foi possivel le-la: " + file + " (" + bytes.error().text() + ")");
            return;
        }
        // Read by our own bounded reader before the service sees it, and
        // asked of the service only when its file starts the signer.
        const auto own = taskExecCommands(*bytes);
        if (!own) {
            log_.Warn("tarefa agendada ignorada: " + file + " (" + own.error().text() + ")");
            return;
        }
        if (signerCommand(*own, ctx_).empty()) return;
        if (taskDefinitionUnits(*bytes) > kMaxAskedUnits) {
            log_.Warn("tarefa agendada ignorada, definicao longa demais para o servico de tarefas: " + file);
            return;
        }
        const auto task = service_.task(taskPath);
        if (!task) {
            // A file the service does not know is no task, whatever it says.
            log_.Warn("arquivo de tarefa que o servico de tarefas nao conhece, ignorado: " + file + " (" +
                      task.error().text() + ")");
            return;
        }
        if (!equalFold(task->path, taskPath)) {
            log_.Warn("tarefa agendada ignorada, o servico de tarefas a conhece como " + task->path + ": " + file);
            return;
        }
        // The service's definition decides; a service that keeps no program
        // in it (Wine's) leaves the file it holds under that same path.
        const auto held = taskExecCommands(task->definition);
        const bool namesPrograms =
            held && std::any_of(held->begin(), held->end(), [](const std::string& c) { return !c.empty(); });
        const std::string command = signerCommand(namesPrograms ? *held : *own, ctx_);
        if (!command.empty()) found.push_back({CandidateKind::Task, task->path, "tarefa agendada: " + command});
    }

    const CommandContext& ctx_;
    Logger& log_;
    TaskService service_;
};

}  // namespace

std::vector<Candidate> detectTasks(const std::string& folder, const CommandContext& ctx, Logger& log) {
    if (folder.empty()) return {};
    TaskWalk walk(ctx, log);
    walk.walk(folder, "", 0);
    return std::move(walk.found);
}
