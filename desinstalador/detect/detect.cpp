#include "detect/detect.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/paths.h"
#include "base/text.h"
#include "detect/autostart.h"
#include "detect/folders.h"
#include "detect/hosts_file.h"
#include "detect/other_programs.h"
#include "detect/search.h"
#include "detect/service_trust.h"
#include "detect/shortcuts.h"
#include "detect/users.h"
#include "logger.h"
#include "platform/system.h"
#include "platform/tree_removal.h"
#include "registry_scan.h"

namespace {

// Protection follows where a candidate really is when a user's own folder
// or another name led to it: below a machine's Program Files folder it is
// Program Files (the maker's older layout included), right inside a user-data
// root it is user data. `all` says every candidate came through a user's
// folders; otherwise only those whose final path is not the path found (a
// link, a junction or a short name on the way) are looked at again.
// Protection is only ever added here.
using FinalRoots = std::vector<std::pair<std::string, RootCategory>>;  // final path, category

FinalRoots finalRootsOf(const RootMap& roots, FinalPaths& finals) {
    FinalRoots finalRoots;
    for (const auto& [category, folders] : roots) {
        for (const std::string& root : folders) {
            if (const Result<std::string>& where = finals.of(root)) finalRoots.emplace_back(*where, category);
        }
    }
    return finalRoots;
}

// The paths of the candidates that are files or folders.
StringList pathsOf(const std::vector<Candidate>& found) {
    StringList paths;
    for (const Candidate& c : found) {
        if (isPathKind(c.Kind)) paths.push_back(c.Path);
    }
    return paths;
}

void protectByFinalPath(std::vector<Candidate>& found, const FinalRoots& finalRoots, bool all, Search& search) {
    search.finals.prefetch(pathsOf(found), search.helpers);
    for (Candidate& c : found) {
        if (!isPathKind(c.Kind)) continue;
        const Result<std::string>& where = search.finals.of(c.Path);
        if (!where || (!all && folderKey(*where) == folderKey(c.Path))) continue;
        const std::string parent = joinPath({*where, ".."});
        for (const auto& [root, category] : finalRoots) {
            if (category == RootCategory::ProgramFiles && isWithin(*where, root)) c.ProgramFiles = true;
            if (category == RootCategory::UserData && folderKey(parent) == folderKey(root)) c.UserData = true;
        }
    }
}

// One file or folder found under two names (a link or a short name on the
// way) is one candidate: the first, with the protection of both. Found twice
// under the same name, the first keeps its own (see RootCategory).
std::vector<Candidate> oneCandidatePerObject(std::vector<Candidate> found, FinalPaths& finals) {
    std::unordered_map<std::string, std::size_t> byObject;
    std::vector<Candidate> kept;
    for (Candidate& c : found) {
        if (isPathKind(c.Kind)) {
            if (const Result<std::string>& where = finals.of(c.Path)) {
                const std::string object = std::string(kindText(c.Kind)) + "|" + folderKey(*where);
                const auto [it, added] = byObject.emplace(object, kept.size());
                if (!added) {
                    Candidate& first = kept[it->second];
                    if (folderKey(first.Path) != folderKey(c.Path)) {
                        first.UserData |= c.UserData;
                        first.ProgramFiles |= c.ProgramFiles;
                    }
                    continue;
                }
            }
        }
        kept.push_back(std::move(c));
    }
    return kept;
}

// What each file or folder candidate is on disk as it is found, so that the
// removal acts on that object or on none: one look per candidate, on the
// helpers, since each is mostly a wait on the file system.
std::vector<Candidate> withSightings(std::vector<Candidate> found, HelperThreads& helpers) {
    std::vector<Candidate*> paths;
    for (Candidate& c : found) {
        if (isPathKind(c.Kind)) paths.push_back(&c);
    }
    helpers.forEach(paths.size(), [&](std::size_t i) { paths[i]->Seen.at = seenAt(paths[i]->Path); });
    return found;
}

}  // namespace

DetectResult Detect(const Config& cfg, RegistryScanner* scanner, Logger& log, const UserScope& users) {
    Search search;
    FolderListings listings;
    const RootMap machineAndOwn = resolveRoots(cfg);
    const RootMap searched = resolveRoots(cfg, users.own);
    const std::vector<scanArea> areas = shortcutAreas(users.own);
    StringList folders = rootFolders(searched);
    append(folders, areaFolders(areas));
    listFolders(folders, listings, search);
    search.finals.prefetch(rootFolders(machineAndOwn), search.helpers);
    std::vector<Candidate> found = detectDirs(cfg, uniqueByFinalPath(searched, search), listings);
    append(found, detectShortcuts(cfg, areas, listings));
    append(found, detectHostsEntry(cfg, log));
    InstallFolders installFolders;
    if (scanner) {
        UnlistedKeys unlisted;
        append(found, scanner->Scan(cfg, users.own, &unlisted, &installFolders));
        for (const std::string& key : unlisted) log.Warn(unlistedKeyWarning(key));
    }
    // The machine's roots as seen from here, the run's own user's included:
    // what decides protection wherever a candidate was found.
    const FinalRoots machineRoots = finalRootsOf(machineAndOwn, search.finals);
    learnFinalPaths(found, listings, search.finals);
    protectByFinalPath(found, machineRoots, false, search);
    std::vector<ExaminedProfile> examined;
    if (users.own) examined.push_back({currentUserSid(), getEnv("USERPROFILE"), HiveRead::AlreadyLoaded, {}});
    RegistryBackend* registry = scanner ? &scanner->Registry() : nullptr;
    std::vector<SearchedUser> searchedUsers;
    std::vector<Candidate> others =
        detectOtherUsers(cfg, registry, log, users.others, search, examined, searchedUsers, installFolders);
    protectByFinalPath(others, machineRoots, true, search);
    append(found, std::move(others));
    // Every user's uninstall entries are known by now, and so is every folder
    // found: other programs' folders go before anything is judged by them.
    found = withoutOtherPrograms(std::move(found), installFolders, search, log);
    // What starts the signer is judged by the folders found, every user's.
    const StringList foundFolders = foundFoldersOf(found, search.finals);
    append(found, detectAutostart(cfg, registry, log, users.own, searchedUsers, foundFolders));
    append(found, detectStartupMirrors(registry, users.own, searchedUsers, found));
    append(found, detectServiceTrust(cfg, users.own, searchedUsers, foundFolders, log));
    return {withSightings(dedupe(oneCandidatePerObject(std::move(found), search.finals)), search.helpers),
            std::move(examined), std::nullopt};
}

std::vector<Candidate> dedupe(const std::vector<Candidate>& candidates) {
    std::unordered_set<std::string> seen;
    std::vector<Candidate> kept;
    for (const Candidate& c : candidates) {
        if (seen.insert(std::string(kindText(c.Kind)) + "|" + lower(cleanPath(c.Path))).second) kept.push_back(c);
    }
    // Kinds go in the order of their texts; std::string compares as unsigned
    // bytes: upper case before lower case, UTF-8 sequences after ASCII.
    std::ranges::stable_sort(kept, [](const Candidate& a, const Candidate& b) {
        if (a.Kind != b.Kind) return a.Kind < b.Kind;
        return a.Path < b.Path;
    });
    return kept;
}
