#include "detect/folders.h"

#include <algorithm>
#include <string_view>

#include "base/paths.h"
#include "base/text.h"
#include "platform/system.h"

namespace {

struct RootRow {
    const char* variable;
    RootCategory category;
};

constexpr RootRow kRootTable[] = {
    {"ProgramFiles", RootCategory::ProgramFiles},    {"ProgramFiles(x86)", RootCategory::ProgramFiles},
    {"ProgramW6432", RootCategory::ProgramFiles},    {"ALLUSERSPROFILE", RootCategory::ProgramData},
    {"PROGRAMDATA", RootCategory::ProgramData},      {"APPDATA", RootCategory::UserData},
    {"LOCALAPPDATA", RootCategory::UserData},
};

bool isUserDataVariable(const Config& cfg, std::string_view variable) {
    return std::ranges::any_of(cfg.UserDataRoots, [&](const std::string& v) { return equalFold(v, variable); });
}

// The maker's older layout: Program Files\Tavrek\<product folders>. Only the
// product folders are candidates; whatever else lives there is not ours.
void scanLegacyFolder(FolderListings& listings, const std::string& legacy, std::vector<Candidate>& found) {
    const auto& listing = listings.of(legacy);
    if (!listing) return;
    const auto product = [](const DirEntry& e) {
        return e.type == EntryType::Folder && lower(e.name).find("corvimbra") != std::string::npos;
    };
    for (const DirEntry* e : sortedHits(listing->entries, product)) {
        found.push_back({CandidateKind::Dir, joinPath({legacy, e->name}), "layout legado Tavrek", false, true});
    }
}

void scanRoot(const Config& cfg, FolderListings& listings, RootCategory category, const std::string& root,
              std::vector<Candidate>& found) {
    const auto& listing = listings.of(root);
    if (!listing) return;
    const bool programFiles = category == RootCategory::ProgramFiles;
    const FoldPatterns patterns(cfg.DirPatterns);
    const auto ours = [&](const DirEntry& e) {
        if (e.type != EntryType::Folder) return false;
        const std::string name = lower(e.name);
        return patterns.foundInLowered(name) || (programFiles && name == "tavrek");
    };
    for (const DirEntry* e : sortedHits(listing->entries, ours)) {
        const std::string path = joinPath({root, e->name});
        if (patterns.foundIn(e->name)) {
            found.push_back({CandidateKind::Dir, path, "instalacao/residuo do Corvimbra",
                             category == RootCategory::UserData, programFiles});
        } else {
            scanLegacyFolder(listings, path, found);
        }
    }
}

}  // namespace

RootMap resolveRoots(const Config& cfg, bool ownUser) {
    RootMap roots;
    for (const RootRow& row : kRootTable) {
        if (!ownUser && isOwnUserVariable(row.variable)) continue;
        const std::string value = getEnv(row.variable);
        if (value.empty()) continue;
        const RootCategory category = isUserDataVariable(cfg, row.variable) ? RootCategory::UserData : row.category;
        StringList& list = roots[category];
        list = appendUniqueFold(std::move(list), {value});
    }
    return roots;
}

StringList appendUniqueFold(StringList list, const StringList& more) {
    for (const std::string& s : more) {
        if (s.empty()) continue;
        if (std::ranges::any_of(list, [&](const std::string& have) { return equalFold(have, s); })) continue;
        list.push_back(s);
    }
    return list;
}

RootMap userRoots(const UserFolders& folders) {
    return {{RootCategory::UserData, appendUniqueFold({}, {folders.Roaming, folders.Local})}};
}

StringList rootFolders(const RootMap& roots) {
    StringList folders;
    for (const auto& [category, list] : roots) folders.insert(folders.end(), list.begin(), list.end());
    return folders;
}

RootMap uniqueByFinalPath(const RootMap& roots, Search& search) {
    RootMap unique;
    for (const auto& [category, list] : roots) {
        for (const std::string& root : list) {
            const Result<std::string>& where = search.finals.of(root);
            if (!where) continue;  // nothing to list there
            const std::string seen = std::to_string(static_cast<int>(category)) + "|" + folderKey(*where);
            if (search.seenRoots.insert(seen).second) unique[category].push_back(root);
        }
    }
    return unique;
}

std::vector<Candidate> detectDirs(const Config& cfg, const RootMap& roots) {
    FolderListings listings;
    return detectDirs(cfg, roots, listings);
}

std::vector<Candidate> detectDirs(const Config& cfg, const RootMap& roots, FolderListings& listings) {
    std::vector<Candidate> found;
    for (const auto& [category, list] : roots) {
        for (const std::string& root : list) scanRoot(cfg, listings, category, root, found);
    }
    return found;
}
