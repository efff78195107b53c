// What the detectors share: the folder listings and final paths of one run,
// each asked once, and the pattern test. Detection only reads: it writes,
// moves and deletes nothing, and skips silently what it cannot read.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "candidate.h"
#include "config.h"
#include "base/error.h"
#include "platform/files.h"
#include "platform/helper_threads.h"

// Some name contains some pattern, as containsAnyFold (text.h) decides.
bool matchesAny(const StringList& patterns, const StringList& names);

// A folder as candidates are told apart: by its cleaned, case-folded text.
std::string folderKey(const std::string& folder);

// The variables that name the folders of the account running us.
bool isOwnUserVariable(std::string_view variable);

template <class T>
void append(std::vector<T>& to, std::vector<T> more) {
    to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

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

// What the stages of one detection share.
struct Search {
    HelperThreads helpers;
    FinalPaths finals;
    std::unordered_set<std::string> seenRoots;  // the roots taken, by category and final path
};

// Lists the folders on the helpers, each once; a folder listed is also where
// it really is, without another open.
void listFolders(const StringList& folders, FolderListings& listings, Search& search);

// Remembers where the folder candidates really are when their parent's
// listing already tells it.
void learnFinalPaths(const std::vector<Candidate>& found, const FolderListings& listings, FinalPaths& finals);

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
