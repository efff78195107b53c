#include "detect/autostart.h"

#include "base/paths.h"
#include "base/text.h"
#include "detect/shortcut_targets.h"
#include "detect/tasks.h"
#include "logger.h"
#include "platform/scheduled_tasks.h"
#include "platform/system.h"
#include "registry_scan.h"

namespace {

// The run's own user's folders, from the environment; empty when unset.
std::vector<ShortcutArea> ownTargetAreas() {
    const std::string roaming = getEnv("APPDATA");
    const std::string profile = getEnv("USERPROFILE");
    return userTargetAreas(roaming, startMenuPrograms(roaming), profile.empty() ? "" : joinPath({profile, "Desktop"}));
}

}  // namespace

std::string machineVariable(std::string_view name) { return getEnv(std::string(name)); }

std::vector<std::string> foundFoldersOf(const std::vector<Candidate>& found, FinalPaths& finals) {
    std::vector<std::string> folders;
    for (const Candidate& c : found) {
        if (c.Kind != CandidateKind::Dir) continue;
        folders.push_back(c.Path);
        if (const Result<std::string>& where = finals.of(c.Path); where && *where != c.Path) folders.push_back(*where);
    }
    return folders;
}

std::function<std::string(std::string_view)> userVariables(const SearchedUser& user) {
    return [profile = user.profile.Folder, folders = user.folders](std::string_view name) {
        if (equalFold(name, "USERPROFILE")) return profile;
        if (equalFold(name, "APPDATA")) return folders.Roaming;
        if (equalFold(name, "LOCALAPPDATA")) return folders.Local;
        if (equalFold(name, "TEMP") || equalFold(name, "TMP")) {
            return folders.Local.empty() ? std::string() : joinPath({folders.Local, "Temp"});
        }
        return machineVariable(name);
    };
}

std::vector<Candidate> detectAutostart(const Config& cfg, RegistryBackend* registry, Logger& log, bool ownUser,
                                       const std::vector<SearchedUser>& others,
                                       const std::vector<std::string>& foundFolders) {
    // The machine's values and the run's own user's read in the run's environment.
    const CommandContext ctx{cfg.ProgramNames, foundFolders, machineVariable};
    std::vector<Candidate> found;
    if (registry) {
        UnlistedKeys unlisted;
        append(found, logonCandidates(readLogonValues(*registry, machineView(), &unlisted), ctx));
        if (ownUser) append(found, logonCandidates(readLogonValues(*registry, currentUserView(), &unlisted), ctx));
        for (const std::string& key : unlisted) log.Warn(unlistedKeyWarning(key));
    }
    append(found, detectTasks(taskDefinitionsFolder(), ctx, log));
    append(found, detectShortcutTargets(machineTargetAreas(), ctx, log));
    if (ownUser) append(found, detectShortcutTargets(ownTargetAreas(), ctx, log));
    for (const SearchedUser& user : others) {
        const CommandContext theirs{cfg.ProgramNames, foundFolders, userVariables(user)};
        append(found, logonCandidates(user.hive.logonValues, theirs));
        const UserFolders& f = user.folders;
        append(found, detectShortcutTargets(userTargetAreas(f.Roaming, f.Programs, f.Desktop), theirs, log));
    }
    return found;
}

std::vector<Candidate> detectStartupMirrors(RegistryBackend* registry, bool ownUser,
                                            const std::vector<SearchedUser>& others, const std::vector<Candidate>& found) {
    std::vector<Candidate> mirrors;
    // The StartUp folders as the shortcut areas name them (shortcutAreas).
    const auto startUp = [](const char* variable) { return startUpFolder(startMenuPrograms(getEnv(variable))); };
    if (registry) {
        const HiveView machine = machineView();
        append(mirrors, startupMirrorCandidates(found, {startUp("PROGRAMDATA"), startupMirrorKey(machine),
                                                        readStartupMirror(*registry, machine)}));
        if (ownUser) {
            const HiveView own = currentUserView();
            append(mirrors, startupMirrorCandidates(found, {startUp("APPDATA"), startupMirrorKey(own),
                                                            readStartupMirror(*registry, own)}));
        }
    }
    for (const SearchedUser& user : others) {
        append(mirrors, startupMirrorCandidates(found, {startUpFolder(user.folders.Programs),
                                                        startupMirrorKey(userView({}, user.profile.Sid)),
                                                        user.hive.startupMirror}));
    }
    return mirrors;
}
