#include "autostart.h"

#include "base/text.h"
#include "logon_values.h"
#include "platform/files.h"
#include "platform/scheduled_tasks.h"
#include "platform/system.h"
#include "registry_scan.h"
#include "shortcut_targets.h"
#include "task_detect.h"

namespace {

template <class T>
void append(std::vector<T>& to, std::vector<T> more) {
    to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

std::string machineVariable(std::string_view name) { return getEnv(std::string(name)); }

}  // namespace

std::vector<std::string> foundFoldersOf(const std::vector<Candidate>& found) {
    std::vector<std::string> folders;
    for (const Candidate& c : found) {
        if (c.Kind != CandidateKind::Dir) continue;
        folders.push_back(c.Path);
        if (const Result<std::string> where = finalPath(c.Path); where && *where != c.Path) folders.push_back(*where);
    }
    return folders;
}

std::function<std::string(std::string_view)> userVariables(const SearchedUser& user) {
    return [user](std::string_view name) {
        if (equalFold(name, "USERPROFILE")) return user.profile.Folder;
        if (equalFold(name, "APPDATA")) return user.folders.Roaming;
        if (equalFold(name, "LOCALAPPDATA")) return user.folders.Local;
        if (equalFold(name, "TEMP") || equalFold(name, "TMP")) {
            return user.folders.Local.empty() ? std::string() : user.folders.Local + "\\Temp";
        }
        return machineVariable(name);
    };
}

std::vector<Candidate> detectAutostart(const Config& cfg, RegistryScanner* scanner, Logger& log, bool ownUser,
                                       const std::vector<SearchedUser>& others,
                                       const std::vector<std::string>& foundFolders) {
    CommandContext ctx{cfg.ProgramNames, foundFolders, machineVariable};
    std::vector<Candidate> found;
    // The machine's values and the run's own user's read in the run's environment.
    if (scanner) append(found, logonCandidates(scanner->LogonValues(ownUser), ctx));
    append(found, detectTasks(taskDefinitionsFolder(), ctx));
    append(found, detectShortcutTargets(machineTargetAreas(), ctx, log));
    if (ownUser) {
        const std::string programs = getEnv("APPDATA").empty()
                                         ? std::string()
                                         : getEnv("APPDATA") + "\\Microsoft\\Windows\\Start Menu\\Programs";
        const std::string desktop = getEnv("USERPROFILE").empty() ? std::string() : getEnv("USERPROFILE") + "\\Desktop";
        append(found, detectShortcutTargets(userTargetAreas(getEnv("APPDATA"), programs, desktop), ctx, log));
    }
    for (const SearchedUser& user : others) {
        CommandContext theirs{cfg.ProgramNames, foundFolders, userVariables(user)};
        if (scanner) append(found, logonCandidates(scanner->UserLogonValues(user.profile), theirs));
        const UserFolders& f = user.folders;
        append(found, detectShortcutTargets(userTargetAreas(f.Roaming, f.Programs, f.Desktop), theirs, log));
    }
    return found;
}
