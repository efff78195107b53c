#include "cert_databases.h"

#include <algorithm>
#include <functional>

#include "base/paths.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/trust.h"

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

// Read through one handle, no link at its name followed: a database that is
// missing, a folder, a link or too large holds nothing.
bool holdsAny(const std::string& file, const StringList& encodings) {
    const Result<std::string> bytes = readRelied(file, kMaxCertDatabaseBytes, std::nullopt);
    if (!bytes) return false;
    return std::ranges::any_of(encodings, [&](const std::string& der) {
        return !der.empty() &&
               std::search(bytes->begin(), bytes->end(), std::boyer_moore_horspool_searcher(der.begin(), der.end())) !=
                   bytes->end();
    });
}

// <base>\Profiles\<profile>\cert9.db for each profile folder, there or not:
// reading it tells.
void databasesOfProfiles(const std::string& base, StringList& files) {
    const std::string profiles = joinPath({base, std::string(kProfiles)});
    for (const std::string& profile : subfolders(profiles)) {
        files.push_back(joinPath({profiles, profile, std::string(kDatabase)}));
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
