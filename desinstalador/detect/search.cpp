#include "detect/search.h"

#include "base/paths.h"
#include "base/text.h"

bool matchesAny(const StringList& patterns, const StringList& names) {
    return std::ranges::any_of(names, [&](const std::string& name) { return containsAnyFold(name, patterns); });
}

std::string folderKey(const std::string& folder) { return lower(cleanPath(folder)); }

bool isOwnUserVariable(std::string_view variable) {
    return variable == "APPDATA" || variable == "LOCALAPPDATA" || variable == "USERPROFILE";
}

void listFolders(const StringList& folders, FolderListings& listings, Search& search) {
    listings.prefetch(folders, search.helpers);
    for (const std::string& folder : folders) {
        const Result<FolderListing>* listing = listings.known(folder);
        if (listing && *listing) search.finals.remember(folder, (*listing)->finalPath);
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
