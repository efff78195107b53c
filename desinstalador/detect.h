// Detection: from the configuration to the sorted, duplicate-free list of
// candidates, through a fixed sequence of stages. Detection only reads: it
// writes, moves and deletes nothing, and skips silently what it cannot read,
// except a hosts file that is there.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "candidate.h"
#include "config.h"
#include "base/error.h"
#include "platform/files.h"
#include "platform/helper_threads.h"
#include "profiles.h"

class Logger;
class RegistryScanner;

// Some name contains some pattern, as containsAnyFold (text.h) decides.
bool matchesAny(const StringList& patterns, const StringList& names);

struct DetectResult {
    std::vector<Candidate> candidates;
    std::optional<Error> error;  // always empty: every stage absorbs its failures
};

// scanner may be null: the registry is then left alone. Besides the machine's
// folders and keys, the run's own user's (environment and HKCU) when
// users.own, and the folders and keys of every profile in users.others; a
// profile whose hive cannot be reached gives one warning (its folders are
// still searched at their usual locations), and so do a hosts file that
// cannot be read, a registry key whose subkeys cannot be listed, a user's
// shell folder value that leads out of the profile and a usual folder that
// does (not searched at all). Nothing else is logged.
[[nodiscard]] DetectResult Detect(const Config& cfg, RegistryScanner* scanner, Logger& log,
                                  const UserScope& users = {});

// Identity key "Kind|lower(clean(Path))", first wins, stable sort by Kind then
// Path in byte order.
std::vector<Candidate> dedupe(const std::vector<Candidate>& candidates);

// Directory detection.
using RootMap = std::map<std::string, StringList>;  // category -> root folders
// ownUser false leaves out the run's own user's variables (APPDATA,
// LOCALAPPDATA, USERPROFILE).
RootMap resolveRoots(const Config& cfg, bool ownUser = true);
StringList appendUniqueFold(StringList list, const StringList& more);

// A folder as candidates are told apart: by its cleaned, case-folded text.
std::string folderKey(const std::string& folder);

// One question about paths, asked once per path in a run (paths told apart
// by keyOf); a failed answer is remembered too.
template <class Answer>
class AskedOnce {
public:
    using Ask = std::function<Answer(const std::string&)>;
    using KeyOf = std::string (*)(const std::string&);
    AskedOnce(Ask ask, KeyOf keyOf) : ask_(std::move(ask)), keyOf_(keyOf) {}

    const Answer& of(const std::string& path) {
        const std::string key = keyOf_(path);
        auto it = byPath_.find(key);
        if (it == byPath_.end()) it = byPath_.emplace(key, ask_(path)).first;
        return it->second;
    }

    // Asks about the paths not asked yet on the helpers' threads at once (an
    // answer is mostly a wait on the file system), so that of() then answers
    // from memory. ask must bear being called from several threads. With
    // `besides`, the caller runs that meanwhile and the helpers start at once.
    void prefetch(const StringList& paths, HelperThreads& helpers, const std::function<void()>& besides = {}) {
        StringList missing;
        std::unordered_set<std::string> keys;
        for (const std::string& p : paths) {
            const std::string key = keyOf_(p);
            if (!byPath_.contains(key) && keys.insert(key).second) missing.push_back(p);
        }
        std::vector<std::optional<Answer>> got(missing.size());
        const auto step = [&](std::size_t i) { got[i] = ask_(missing[i]); };
        if (besides) helpers.forEach(missing.size(), step, besides);
        else helpers.forEach(missing.size(), step);
        for (std::size_t i = 0; i < missing.size(); ++i) byPath_.emplace(keyOf_(missing[i]), std::move(*got[i]));
    }

    // The answer already had, without asking; null when there is none.
    const Answer* known(const std::string& path) const {
        const auto it = byPath_.find(keyOf_(path));
        return it == byPath_.end() ? nullptr : &it->second;
    }

    // An answer learnt another way, kept unless one is there already.
    void remember(const std::string& path, Answer answer) { byPath_.try_emplace(keyOf_(path), std::move(answer)); }

private:
    Ask ask_;
    KeyOf keyOf_;
    std::unordered_map<std::string, Answer> byPath_;
};

// The folder listings of one run: each distinct folder is read once, whatever
// text and however many root variables name it (C:\ProgramData is both
// ALLUSERSPROFILE and PROGRAMDATA on every machine), told apart by folderKey.
class FolderListings : public AskedOnce<Result<FolderListing>> {
public:
    // list gives a folder's entries in any order, and its final path.
    explicit FolderListings(Ask list = listFolder) : AskedOnce(std::move(list), folderKey) {}
};

// Where the roots and candidates of one run really are (finalPath), each path
// asked once by its exact text: several steps look at each.
class FinalPaths : public AskedOnce<Result<std::string>> {
public:
    FinalPaths() : AskedOnce(finalPath, [](const std::string& path) { return path; }) {}
};

// Categories are visited as "UserData", "ProgramFiles", "ProgramData", so a
// folder reached through a protecting root and a plain one keeps its
// protection.
std::vector<Candidate> detectDirs(const Config& cfg, const RootMap& roots);
std::vector<Candidate> detectDirs(const Config& cfg, const RootMap& roots, FolderListings& listings);
// Another user's application-data folders, user data as the run's own.
RootMap userRoots(const UserFolders& folders);

// Shortcut detection.
struct scanArea {
    std::string dir;
    bool isStartUp;
};
// The Start Menu, StartUp and desktop folders, from the environment.
std::vector<scanArea> shortcutAreas(bool ownUser = true);
// Another user's Start Menu programs with StartUp, and desktop.
std::vector<scanArea> userShortcutAreas(const UserFolders& folders);
bool isLinkFile(const std::string& name);
std::vector<Candidate> detectShortcuts(const Config& cfg, bool ownUser = true);
std::vector<Candidate> detectShortcuts(const Config& cfg, const std::vector<scanArea>& areas,
                                       FolderListings& listings);

// Hosts file stage: zero or one candidate; an existing file that cannot be
// read is one warning.
std::vector<Candidate> detectHostsEntry(const Config& cfg, Logger& log);
