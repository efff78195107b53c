#include "detect.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "autostart.h"
#include "hosts.h"
#include "logger.h"
#include "base/paths.h"
#include "platform/files.h"
#include "platform/system.h"
#include "registry_scan.h"
#include "base/text.h"

namespace {

constexpr const char* kUserData = "UserData";
constexpr const char* kProgramFiles = "ProgramFiles";
constexpr const char* kProgramData = "ProgramData";

struct RootRow {
    const char* variable;
    const char* category;
};

constexpr RootRow kRootTable[] = {
    {"ProgramFiles", kProgramFiles}, {"ProgramFiles(x86)", kProgramFiles}, {"ProgramW6432", kProgramFiles},
    {"ALLUSERSPROFILE", kProgramData}, {"PROGRAMDATA", kProgramData},      {"APPDATA", kUserData},
    {"LOCALAPPDATA", kUserData},
};

// A folder reachable through a protecting root and a plain one must end up
// protected, whatever the map's own order: dedupe keeps the first one found.
constexpr const char* kCategoryOrder[] = {kUserData, kProgramFiles, kProgramData};

template <class T>
void append(std::vector<T>& to, std::vector<T> more) {
    to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// What the stages of one detection share.
struct Shared {
    HelperThreads helpers;
    FinalPaths finals;
    std::unordered_set<std::string> seenRoots;  // "category|final path" of the roots taken
};

// Every folder of the map, in its order.
StringList foldersOf(const RootMap& roots) {
    StringList folders;
    for (const auto& [category, list] : roots) folders.insert(folders.end(), list.begin(), list.end());
    return folders;
}

// The variables that name the folders of the account running us.
bool isOwnUserVariable(std::string_view variable) {
    return variable == "APPDATA" || variable == "LOCALAPPDATA" || variable == "USERPROFILE";
}

bool isUserDataVariable(const Config& cfg, std::string_view variable) {
    return std::ranges::any_of(cfg.UserDataRoots, [&](const std::string& v) { return equalFold(v, variable); });
}

// The entries that keep accepts, in name order. Listings come in the file
// system's order; sorting the few hits instead of whole folders keeps the
// candidates' order at a fraction of the cost.
template <class Keep>
std::vector<const DirEntry*> sortedHits(const std::vector<DirEntry>& entries, Keep keep) {
    std::vector<const DirEntry*> hits;
    for (const DirEntry& e : entries) {
        if (keep(e)) hits.push_back(&e);
    }
    std::ranges::sort(hits, {}, [](const DirEntry* e) -> const std::string& { return e->name; });
    return hits;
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

void scanRoot(const Config& cfg, FolderListings& listings, std::string_view category, const std::string& root,
              std::vector<Candidate>& found) {
    const auto& listing = listings.of(root);
    if (!listing) return;
    const bool programFiles = category == kProgramFiles;
    const FoldPatterns patterns(cfg.DirPatterns);
    const auto ours = [&](const DirEntry& e) {
        if (e.type != EntryType::Folder) return false;
        const std::string name = lower(e.name);
        return patterns.foundInLowered(name) || (programFiles && name == "tavrek");
    };
    for (const DirEntry* e : sortedHits(listing->entries, ours)) {
        const std::string path = joinPath({root, e->name});
        if (patterns.foundIn(e->name)) {
            found.push_back(
                {CandidateKind::Dir, path, "instalacao/residuo do Corvimbra", category == kUserData, programFiles});
        } else {
            scanLegacyFolder(listings, path, found);
        }
    }
}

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

StringList foldersOf(const std::vector<scanArea>& areas) {
    StringList folders;
    for (const scanArea& area : areas) folders.push_back(area.dir);
    return folders;
}

// Roots told apart by where they really are: a root whose final path an
// earlier one of its category has (C:\PROGRA~1, a junction, another variable
// naming the same folder) is dropped.
RootMap uniqueByFinalPath(const RootMap& roots, Shared& shared) {
    RootMap unique;
    for (const char* category : kCategoryOrder) {
        const auto it = roots.find(category);
        if (it == roots.end()) continue;
        for (const std::string& root : it->second) {
            const Result<std::string>& where = shared.finals.of(root);
            if (!where) continue;  // nothing to list there
            if (shared.seenRoots.insert(std::string(category) + "|" + folderKey(*where)).second) {
                unique[category].push_back(root);
            }
        }
    }
    return unique;
}

// Lists the folders on the helpers, each once; a folder listed is also where
// it really is, without another open.
void listFolders(const StringList& folders, FolderListings& listings, Shared& shared) {
    listings.prefetch(folders, shared.helpers);
    for (const std::string& folder : folders) {
        const Result<FolderListing>* listing = listings.known(folder);
        if (listing && *listing) shared.finals.remember(folder, (*listing)->finalPath);
    }
}

// A folder that its parent's listing shows as a folder, no link, is inside
// where that parent really is, under the same name: its final path needs no
// open of its own. Files are left to finalPath: under Wine a Unix link to a
// file is listed as the file, and a file can have more names than one.
void learnFinalPaths(const std::vector<Candidate>& found, const FolderListings& listings, FinalPaths& finals) {
    for (const Candidate& c : found) {
        if (c.Kind != CandidateKind::Dir) continue;
        // Candidates' paths are clean: their folder's text, a separator
        // unless that folder is a root, their name.
        const std::string folder = joinPath({c.Path, ".."});
        const bool root = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
        const std::size_t start = folder.size() + (root ? 0 : 1);
        if (start >= c.Path.size() || !startsWith(c.Path, folder)) continue;
        const std::string name = c.Path.substr(start);
        const Result<FolderListing>* listing = listings.known(folder);
        if (!listing || !*listing) continue;
        const auto& entries = (*listing)->entries;
        const auto it = std::ranges::find(entries, name, &DirEntry::name);
        if (it != entries.end() && it->type == EntryType::Folder) {
            finals.remember(c.Path, joinPath({(*listing)->finalPath, name}));
        }
    }
}

// The paths of the candidates that are files or folders.
StringList pathsOf(const std::vector<Candidate>& found) {
    StringList paths;
    for (const Candidate& c : found) {
        if (isPathKind(c.Kind)) paths.push_back(c.Path);
    }
    return paths;
}

// Protection follows where a candidate really is when a user's own folder
// or another name led to it: below a machine's Program Files folder it is
// Program Files (the maker's older layout included), right inside a user-data
// root it is user data. `all` says every candidate came through a user's
// folders; otherwise only those whose final path is not the path found (a
// link, a junction or a short name on the way) are looked at again.
// Protection is only ever added here.
using FinalRoots = std::vector<std::pair<std::string, std::string>>;  // final path, category

FinalRoots finalRootsOf(const RootMap& roots, FinalPaths& finals) {
    FinalRoots finalRoots;
    for (const auto& [category, folders] : roots) {
        for (const std::string& root : folders) {
            if (const Result<std::string>& where = finals.of(root)) finalRoots.emplace_back(*where, category);
        }
    }
    return finalRoots;
}

void protectByFinalPath(std::vector<Candidate>& found, const FinalRoots& finalRoots, bool all, Shared& shared) {
    shared.finals.prefetch(pathsOf(found), shared.helpers);
    for (Candidate& c : found) {
        if (!isPathKind(c.Kind)) continue;
        const Result<std::string>& where = shared.finals.of(c.Path);
        if (!where || (!all && folderKey(*where) == folderKey(c.Path))) continue;
        const std::string parent = joinPath({*where, ".."});
        for (const auto& [root, category] : finalRoots) {
            if (category == kProgramFiles && isWithin(*where, root)) c.ProgramFiles = true;
            if (category == kUserData && folderKey(parent) == folderKey(root)) c.UserData = true;
        }
    }
}

// One file or folder found under two names (a link or a short name on the
// way) is one candidate: the first, with the protection of both. Found twice
// under the same name, the first keeps its own (see kCategoryOrder).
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

// The folders of a user that detection lists: the roots and the shortcut
// areas.
StringList foldersOf(const UserFolders& user) {
    StringList folders = foldersOf(userRoots(user));
    append(folders, foldersOf(userShortcutAreas(user)));
    return folders;
}

// The usual folders of the users (see usualFolders), those that detection
// lists unless a user's own values name others.
StringList usualFoldersOf(const std::vector<UserProfile>& users) {
    StringList folders;
    for (const UserProfile& p : users) append(folders, foldersOf(usualFolders(p.Folder)));
    return folders;
}

// The folders and keys of the other users. The registry goes user by user on
// this thread (a hive is loaded, when it must be, only while the scanner
// reads it) while the helpers list the users' usual folders; then the folders
// that their own values name instead are listed, on three threads at once,
// since each is mostly a wait on the file system and no user's folders depend
// on another's, and their candidates looked up in the listings.
std::vector<Candidate> detectOtherUsers(const Config& cfg, RegistryScanner* scanner, Logger& log,
                                        const std::vector<UserProfile>& users, const FinalRoots& machineRoots,
                                        Shared& shared) {
    std::vector<UserScan> scans;
    const auto readRegistry = [&] {
        for (const UserProfile& p : users) scans.push_back(scanner ? scanner->ScanUser(cfg, p) : usualUserScan(p));
    };
    FolderListings listings;
    listings.prefetch(usualFoldersOf(users), shared.helpers, readRegistry);
    for (std::size_t i = 0; i < users.size(); ++i) {
        const UserProfile& p = users[i];
        if (const auto& err = scans[i].hiveError) {
            log.Warn("perfil " + p.Folder + " (" + p.Sid + "): registro do usuario inacessivel (" + err->text() +
                     "); buscando apenas as pastas nos locais usuais");
        }
        for (const std::string& value : scans[i].folders.Refused) {
            log.Warn("perfil " + p.Folder + " (" + p.Sid + "): pasta de shell ignorada, fora do perfil do usuario (" +
                     value + "); buscando no local usual");
        }
    }
    StringList folders;
    for (const UserScan& scan : scans) append(folders, foldersOf(scan.folders));
    listFolders(folders, listings, shared);
    std::vector<Candidate> found;
    for (const UserScan& scan : scans) {
        append(found, detectDirs(cfg, uniqueByFinalPath(userRoots(scan.folders), shared), listings));
        append(found, detectShortcuts(cfg, userShortcutAreas(scan.folders), listings));
    }
    learnFinalPaths(found, listings, shared.finals);
    protectByFinalPath(found, machineRoots, true, shared);
    for (std::size_t i = 0; i < users.size(); ++i) append(found, std::move(scans[i].keys));
    return found;
}

}  // namespace

std::string folderKey(const std::string& folder) { return lower(cleanPath(folder)); }

bool matchesAny(const StringList& patterns, const StringList& names) {
    return std::ranges::any_of(names, [&](const std::string& name) { return containsAnyFold(name, patterns); });
}

DetectResult Detect(const Config& cfg, RegistryScanner* scanner, Logger& log, const UserScope& users) {
    Shared shared;
    FolderListings listings;
    const RootMap machineAndOwn = resolveRoots(cfg);
    const RootMap searched = resolveRoots(cfg, users.own);
    const std::vector<scanArea> areas = shortcutAreas(users.own);
    StringList folders = foldersOf(searched);
    append(folders, foldersOf(areas));
    listFolders(folders, listings, shared);
    shared.finals.prefetch(foldersOf(machineAndOwn), shared.helpers);
    std::vector<Candidate> found = detectDirs(cfg, uniqueByFinalPath(searched, shared), listings);
    append(found, detectShortcuts(cfg, areas, listings));
    append(found, detectHostsEntry(cfg, log));
    if (scanner) append(found, scanner->Scan(cfg, users.own));
    // The machine's roots as seen from here, the run's own user's included:
    // what decides protection wherever a candidate was found.
    const FinalRoots machineRoots = finalRootsOf(machineAndOwn, shared.finals);
    learnFinalPaths(found, listings, shared.finals);
    protectByFinalPath(found, machineRoots, false, shared);
    append(found, detectOtherUsers(cfg, scanner, log, users.others, machineRoots, shared));
    // What starts the signer is judged by the folders found, every user's.
    std::vector<SearchedUser> others;
    for (const UserProfile& p : users.others) others.push_back({p, usualFolders(p.Folder)});
    append(found, detectAutostart(cfg, scanner, log, users.own, others, foundFoldersOf(found)));
    return {dedupe(oneCandidatePerObject(std::move(found), shared.finals)), std::nullopt};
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

RootMap resolveRoots(const Config& cfg, bool ownUser) {
    RootMap roots;
    for (const RootRow& row : kRootTable) {
        if (!ownUser && isOwnUserVariable(row.variable)) continue;
        const std::string value = getEnv(row.variable);
        if (value.empty()) continue;
        const std::string category = isUserDataVariable(cfg, row.variable) ? kUserData : row.category;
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

std::vector<Candidate> detectDirs(const Config& cfg, const RootMap& roots) {
    FolderListings listings;
    return detectDirs(cfg, roots, listings);
}

std::vector<Candidate> detectDirs(const Config& cfg, const RootMap& roots, FolderListings& listings) {
    std::vector<Candidate> found;
    for (const char* category : kCategoryOrder) {
        const auto it = roots.find(category);
        if (it == roots.end()) continue;
        for (const std::string& root : it->second) scanRoot(cfg, listings, category, root, found);
    }
    return found;
}

std::vector<scanArea> shortcutAreas(bool ownUser) {
    StringList programs;
    for (const char* variable : {"APPDATA", "PROGRAMDATA"}) {
        if (!ownUser && isOwnUserVariable(variable)) continue;
        const std::string root = getEnv(variable);
        if (!root.empty()) programs.push_back(joinPath({root, "Microsoft", "Windows", "Start Menu", "Programs"}));
    }
    std::vector<scanArea> areas;
    for (const std::string& p : programs) {
        areas.push_back({p, false});
        areas.push_back({joinPath({p, "StartUp"}), true});
    }
    for (const char* variable : {"USERPROFILE", "PUBLIC"}) {
        if (!ownUser && isOwnUserVariable(variable)) continue;
        const std::string root = getEnv(variable);
        if (!root.empty()) areas.push_back({joinPath({root, "Desktop"}), false});
    }
    return areas;
}

RootMap userRoots(const UserFolders& folders) {
    return {{kUserData, appendUniqueFold({}, {folders.Roaming, folders.Local})}};
}

std::vector<scanArea> userShortcutAreas(const UserFolders& folders) {
    std::vector<scanArea> areas;
    if (!folders.Programs.empty()) {
        areas.push_back({folders.Programs, false});
        areas.push_back({joinPath({folders.Programs, "StartUp"}), true});
    }
    if (!folders.Desktop.empty()) areas.push_back({folders.Desktop, false});
    return areas;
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

std::vector<Candidate> detectHostsEntry(const Config& cfg, Logger& log) {
    const std::string path = hostsFilePath();
    const auto content = readFile(path);
    if (!content) {
        // A file held by another program may well hold the signer's line:
        // saying nothing would let the run pass for a clean one.
        if (!isNotFoundError(content.error())) {
            log.Warn("nao foi possivel ler o arquivo hosts: " + content.error().text());
        }
        return {};
    }
    const std::vector<std::string> lines = matchingHostsLines(*content, cfg.HostsEntries);
    if (lines.empty()) return {};
    return {Candidate{CandidateKind::Hosts, path, join(lines, " | ")}};
}
