#include "detect/users.h"

#include <utility>

#include "certificate_stores.h"
#include "detect/folders.h"
#include "detect/shortcuts.h"
#include "logger.h"
#include "registry_scan.h"

namespace {

// The folders of a user that detection lists: the roots and the shortcut
// areas.
StringList foldersToList(const UserFolders& user) {
    StringList folders = rootFolders(userRoots(user));
    append(folders, areaFolders(userShortcutAreas(user)));
    return folders;
}

// The usual folders of the users (see usualFolders), those that detection
// lists unless a user's own values name others.
StringList usualFoldersOf(const std::vector<UserProfile>& users) {
    StringList folders;
    for (const UserProfile& p : users) append(folders, foldersToList(usualFolders(p.Folder)));
    return folders;
}

ExaminedProfile examinedOf(const UserProfile& p, const UserScan& scan, bool registry) {
    if (!registry) return {p.Sid, p.Folder, HiveRead::Unreadable, kNoRegistrySupport};
    if (scan.hiveError) return {p.Sid, p.Folder, HiveRead::Unreadable, scan.hiveError->text()};
    return {p.Sid, p.Folder, scan.hiveLoadedByRun ? HiveRead::LoadedByRun : HiveRead::AlreadyLoaded, {}};
}

}  // namespace

UserScan usualUserScan(const UserProfile& p, std::optional<Error> hiveError) {
    return {usualFoldersWithin(p.Folder), {}, {}, std::move(hiveError)};
}

UserScan scanUser(RegistryBackend& reg, const Config& cfg, const UserProfile& p) {
    UserScan scan;
    const Status s = withUserHive(reg, p, [&](const std::string& hive) -> Status {
        scan.hiveLoadedByRun = hive != p.Sid;
        scan.folders = shellFolders(reg, hive, p.Folder);
        scan.keys = scanHives(reg, cfg, {userView(hive, p.Sid)}, &scan.unlisted, &scan.installFolders);
        const HiveView view = userView(hive, p.Sid);
        scan.hive = {readLogonValues(reg, view, &scan.unlisted), readStartupMirror(reg, view),
                     readHiveCertificateStores(hive, p.Sid, selfSignaturesWanted(cfg))};
        return {};
    });
    return s ? scan : usualUserScan(p, s.error());
}

// The registry goes user by user on this thread (a hive is loaded, when it
// must be, only while it is read) while the helpers list the users' usual
// folders; then the folders that their own values name instead are listed,
// on the helpers at once, since each is mostly a wait on the file system and
// no user's folders depend on another's, and their candidates looked up in
// the listings.
std::vector<Candidate> detectOtherUsers(const Config& cfg, RegistryBackend* registry, Logger& log,
                                        const std::vector<UserProfile>& users, Search& search,
                                        std::vector<ExaminedProfile>& examined,
                                        std::vector<SearchedUser>& searched, InstallFolders& installFolders) {
    std::vector<UserScan> scans;
    const auto readRegistry = [&] {
        for (const UserProfile& p : users) scans.push_back(registry ? scanUser(*registry, cfg, p) : usualUserScan(p));
    };
    FolderListings listings;
    listings.prefetch(usualFoldersOf(users), search.helpers, readRegistry);
    for (std::size_t i = 0; i < users.size(); ++i) {
        const UserProfile& p = users[i];
        examined.push_back(examinedOf(p, scans[i], registry != nullptr));
        if (const auto& err = scans[i].hiveError) {
            log.Warn("perfil " + p.Folder + " (" + p.Sid + "): registro do usuario inacessivel (" + err->text() +
                     "); buscando apenas as pastas nos locais usuais");
        }
        for (const std::string& value : scans[i].folders.Refused) {
            log.Warn("perfil " + p.Folder + " (" + p.Sid + "): pasta de shell ignorada, fora do perfil do usuario (" +
                     value + "); buscando no local usual");
        }
        for (const std::string& folder : scans[i].folders.Skipped) {
            log.Warn("perfil " + p.Folder + " (" + p.Sid + "): pasta ignorada, leva para fora do perfil do usuario (" +
                     folder + ")");
        }
        for (const std::string& key : scans[i].unlisted) log.Warn(unlistedKeyWarning(key));
    }
    StringList folders;
    for (const UserScan& scan : scans) append(folders, foldersToList(scan.folders));
    listFolders(folders, listings, search);
    std::vector<Candidate> found;
    for (const UserScan& scan : scans) {
        append(found, detectDirs(cfg, uniqueByFinalPath(userRoots(scan.folders), search), listings));
        append(found, detectShortcuts(cfg, userShortcutAreas(scan.folders), listings));
    }
    learnFinalPaths(found, listings, search.finals);
    for (std::size_t i = 0; i < users.size(); ++i) {
        append(found, std::move(scans[i].keys));
        append(installFolders, std::move(scans[i].installFolders));
        searched.push_back({users[i], scans[i].folders, std::move(scans[i].hive)});
    }
    return found;
}
