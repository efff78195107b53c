#include "cert_databases.h"

#include <algorithm>
#include <functional>

#include "base/paths.h"
#include "platform/files.h"
#include "base/text.h"

namespace {

constexpr std::string_view kProfiles = "Profiles";
constexpr std::string_view kDatabase = "cert9.db";

// The real subfolders of a folder, by name order; none when it cannot be listed.
StringList subfolders(const std::string& folder) {
    StringList names;
    if (const auto entries = listDir(folder)) {
        for (const DirEntry& e : *entries) {
            if (e.type == EntryType::Folder) names.push_back(e.name);
        }
    }
    return names;
}

bool holdsAny(const std::string& file, const StringList& encodings) {
    const Result<std::uint64_t> size = fileSize(file);
    if (!size || *size > kMaxCertDatabaseBytes) return false;
    const Result<std::string> bytes = readFile(file);
    if (!bytes) return false;
    return std::ranges::any_of(encodings, [&](const std::string& der) {
        return !der.empty() &&
               std::search(bytes->begin(), bytes->end(), std::boyer_moore_horspool_searcher(der.begin(), der.end())) !=
                   bytes->end();
    });
}

// <base>\Profiles\<profile>\cert9.db for each profile folder.
void databasesOfProfiles(const std::string& base, StringList& files) {
    const std::string profiles = joinPath({base, std::string(kProfiles)});
    for (const std::string& profile : subfolders(profiles)) {
        const std::string file = joinPath({profiles, profile, std::string(kDatabase)});
        if (pathType(file) == PathType::File) files.push_back(file);
    }
}

}  // namespace

StringList certDatabasesHolding(const StringList& appDataFolders, const StringList& encodings) {
    StringList files;
    for (const std::string& root : appDataFolders) {
        if (root.empty()) continue;
        for (const std::string& vendor : subfolders(root)) {
            const std::string vendorFolder = joinPath({root, vendor});
            databasesOfProfiles(vendorFolder, files);
            for (const std::string& product : subfolders(vendorFolder)) {
                if (!equalFold(product, kProfiles)) databasesOfProfiles(joinPath({vendorFolder, product}), files);
            }
        }
    }
    StringList holding;
    for (const std::string& file : files) {
        if (holdsAny(file, encodings)) holding.push_back(file);
    }
    return holding;
}
