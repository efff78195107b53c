#include "detect/tasks.h"

#include "base/paths.h"
#include "platform/files.h"
#include "platform/scheduled_tasks.h"

namespace {

// Task folders nest a few levels; the bound keeps a looping tree finite.
constexpr int kMaxDepth = 16;

void walk(const std::string& folder, const std::string& taskFolder, int depth, const CommandContext& ctx,
          std::vector<Candidate>& found) {
    const auto entries = listDir(folder);
    if (!entries) return;
    for (const DirEntry& e : *entries) {
        const std::string path = joinPath({folder, e.name});
        const std::string taskPath = taskFolder + "\\" + e.name;
        if (e.type == EntryType::Folder) {
            if (depth < kMaxDepth) walk(path, taskPath, depth + 1, ctx, found);
            continue;
        }
        if (e.type != EntryType::Other) continue;  // a link is not followed
        const auto size = fileSize(path);
        if (!size || *size > kMaxTaskDefinitionBytes) continue;
        const auto definition = readFile(path);
        if (!definition) continue;
        const auto commands = taskExecCommands(*definition);
        if (!commands) continue;
        for (const std::string& command : *commands) {
            if (startsSigner(command, ctx)) {
                found.push_back({CandidateKind::Task, taskPath, "tarefa agendada: " + command});
                break;
            }
        }
    }
}

}  // namespace

std::vector<Candidate> detectTasks(const std::string& folder, const CommandContext& ctx) {
    std::vector<Candidate> found;
    if (!folder.empty()) walk(folder, "", 0, ctx, found);
    return found;
}
