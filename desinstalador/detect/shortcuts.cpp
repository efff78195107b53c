#include "detect/shortcuts.h"

#include <string_view>

#include "base/paths.h"
#include "base/text.h"
#include "platform/system.h"

namespace {

// The name without its extension: everything before the last ".".
std::string_view stem(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

std::vector<Candidate> scanShortcutArea(const Config& cfg, const scanArea& area, FolderListings& listings) {
    std::vector<Candidate> found;
    const auto& listing = listings.of(area.dir);
    if (!listing) return found;
    const auto group = [&](const DirEntry& e) {
        return !area.isStartUp && matchesAny(cfg.StartMenuGroupPatterns, {e.name}) && !equalFold(e.name, "StartUp");
    };
    const auto shortcut = [&](const DirEntry& e) {
        return isLinkFile(e.name) && matchesAny(cfg.ShortcutPatterns, {std::string(stem(e.name))});
    };
    const auto ours = [&](const DirEntry& e) { return e.type == EntryType::Folder ? group(e) : shortcut(e); };
    for (const DirEntry* e : sortedHits(listing->entries, ours)) {
        const std::string path = joinPath({area.dir, e->name});
        if (e->type == EntryType::Folder) {
            found.push_back({CandidateKind::Dir, path, "grupo Menu Iniciar"});
        } else {
            const bool uninstall = lower(e->name).find("uninstall") != std::string::npos;
            found.push_back({CandidateKind::File, path, uninstall ? "atalho de desinstalacao" : "atalho"});
        }
    }
    return found;
}

}  // namespace

std::vector<scanArea> shortcutAreas(bool ownUser) {
    StringList programs;
    for (const char* variable : {"APPDATA", "PROGRAMDATA"}) {
        if (!ownUser && isOwnUserVariable(variable)) continue;
        const std::string root = getEnv(variable);
        if (!root.empty()) programs.push_back(startMenuPrograms(root));
    }
    std::vector<scanArea> areas;
    for (const std::string& p : programs) {
        areas.push_back({p, false});
        areas.push_back({startUpFolder(p), true});
    }
    for (const char* variable : {"USERPROFILE", "PUBLIC"}) {
        if (!ownUser && isOwnUserVariable(variable)) continue;
        const std::string root = getEnv(variable);
        if (!root.empty()) areas.push_back({joinPath({root, "Desktop"}), false});
    }
    return areas;
}

std::vector<scanArea> userShortcutAreas(const UserFolders& folders) {
    std::vector<scanArea> areas;
    if (!folders.Programs.empty()) {
        areas.push_back({folders.Programs, false});
        areas.push_back({startUpFolder(folders.Programs), true});
    }
    if (!folders.Desktop.empty()) areas.push_back({folders.Desktop, false});
    return areas;
}

StringList areaFolders(const std::vector<scanArea>& areas) {
    StringList folders;
    for (const scanArea& area : areas) folders.push_back(area.dir);
    return folders;
}

bool isLinkFile(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = lower(std::string_view(name).substr(dot));
    return ext == ".lnk" || ext == ".url" || ext == ".desktop";
}

std::vector<Candidate> detectShortcuts(const Config& cfg, bool ownUser) {
    FolderListings listings;
    return detectShortcuts(cfg, shortcutAreas(ownUser), listings);
}

std::vector<Candidate> detectShortcuts(const Config& cfg, const std::vector<scanArea>& areas,
                                       FolderListings& listings) {
    std::vector<Candidate> found;
    for (const scanArea& area : areas) append(found, scanShortcutArea(cfg, area, listings));
    return found;
}
