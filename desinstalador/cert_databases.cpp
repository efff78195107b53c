#include "cert_databases.h"

#include <algorithm>
#include <functional>
#include <set>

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

bool holdsAny(const std::string& bytes, const StringList& encodings) {
    return std::ranges::any_of(encodings, [&](const std::string& der) {
        return !der.empty() &&
               std::search(bytes.begin(), bytes.end(), std::boyer_moore_horspool_searcher(der.begin(), der.end())) !=
                   bytes.end();
    });
}

std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// <base>\Profiles\<profile>\cert9.db for each profile folder, there or not:
// reading it tells.
void databasesOfProfiles(const std::string& base, StringList& files) {
    const std::string profiles = joinPath({base, std::string(kProfiles)});
    for (const std::string& profile : subfolders(profiles)) {
        files.push_back(joinPath({profiles, profile, std::string(kDatabase)}));
    }
}

}  // namespace

CertDatabaseScan scanCertDatabases(const StringList& appDataFolders, const StringList& encodings,
                                   CertDatabaseBounds bounds) {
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
    CertDatabaseScan scan;
    std::set<FileIdentity> seen;
    const FirstSight firstSight = [&](const FileIdentity& id) { return seen.insert(id).second; };
    std::uint64_t left = bounds.inAll;
    for (const std::string& file : files) {
        const std::uint64_t limit = std::min(bounds.each, left);
        // Through one handle, no link at its name followed: a database that
        // is missing, a folder, a link or already read under another name is
        // passed over.
        const Result<std::string> bytes = readReliedOnce(file, limit, firstSight);
        if (bytes) {
            left -= bytes->size();
            if (holdsAny(*bytes, encodings)) scan.holding.push_back(file);
            continue;
        }
        if (bytes.error().stableCode() != "tooLarge") continue;
        if (limit == bounds.each) {
            scan.unread.push_back("banco de certificados do navegador nao lido (mais de " + mib(bounds.each) +
                                  "): " + file);
            continue;
        }
        scan.unread.push_back("bancos de certificados do navegador nao lidos a partir de " + file +
                              ": os ja lidos somam o limite de " + mib(bounds.inAll));
        break;
    }
    return scan;
}
