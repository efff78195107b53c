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
// still searched at their usual locations), and so does a hosts file that
// cannot be read. Nothing else is logged.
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

// The folder listings of one run: each distinct folder is read once, whatever
// text and however many root variables name it (C:\ProgramData is both
// ALLUSERSPROFILE and PROGRAMDATA on every machine). Folders are told apart as
// candidates are, by their cleaned, case-folded path. A failed listing is
// remembered too.
class FolderListings {
public:
    using Lister = std::function<Result<std::vector<DirEntry>>(const std::string&)>;
    // list gives a folder's entries in any order.
    explicit FolderListings(Lister list = listDirUnsorted);
    const Result<std::vector<DirEntry>>& of(const std::string& folder);
    // Lists the folders not read yet on the helpers' threads at once (a
    // listing is mostly a wait on the file system), so that of() then answers
    // from memory. The lister must bear being called from several threads.
    void prefetch(const StringList& folders, HelperThreads& helpers);

private:
    Lister list_;
    std::unordered_map<std::string, Result<std::vector<DirEntry>>> byFolder_;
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

// Hosts file stage: zero or one candidate; an existing file that cannot be
// read is one warning.
std::vector<Candidate> detectHostsEntry(const Config& cfg, Logger& log);
