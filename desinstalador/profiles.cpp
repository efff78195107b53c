/*
 * Finds the machine's user profiles, decides which of them a run covers, and works out each one's
 * folders and registry hive. Profiles come from the ProfileList key, filtered by the form of the
 * SID and by whether the folder exists, and chooseUsers() separates them from the run's own
 * account. Folder locations come from the usual layout or from the user's registry values;
 * usualFoldersWithin() and shellFolders() check them by final path through ProfilePlace.
 * shellFolders() needs a hive already present below HKEY_USERS, and withUserHive() passes such a
 * name to its callback for the length of one call.
 */
#include "profiles.h"

#include <algorithm>

#include "base/paths.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/system.h"
#include "platform/unique.h"
#include "base/text.h"

namespace {

constexpr std::string_view kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Variables whose value in this process belongs to the account that runs it,
// never to the profile being searched.
constexpr std::string_view kOwnAccountVariables[] = {"APPDATA",  "LOCALAPPDATA", "USERNAME", "HOMEDRIVE",
                                                     "HOMEPATH", "HOMESHARE",    "TEMP",     "TMP"};

// Accepts only digits and hyphens after the prefix, so "S-1-5-21-7-1001" passes, while the same
// name with ".bak" fails at the dot and a bare "S-1-" fails on its length.
bool isPlainSid(std::string_view name) {
    return name.size() > 4 && startsWith(name, "S-1-") &&
           std::ranges::all_of(name.substr(4), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

bool isServiceSid(std::string_view sid) { return sid == "S-1-5-18" || sid == "S-1-5-19" || sid == "S-1-5-20"; }

std::string textValue(RegistryBackend& reg, Hive hive, const std::string& path, const std::string& name) {
    const std::unique_ptr<RegistryKey> key = reg.open(hive, path, KeyAccess::QueryValue);
    return key ? key->textValue(name) : std::string();
}

}  // namespace

// Scans once from left to right and never rescans an inserted value, so a "%" inside a value
// cannot start another lookup. With "100%%TEMP%" the empty name between the first two signs copies
// "100%" and resumes at the second sign, which then opens TEMP. A lone "%" ends the loop and is
// copied with the tail.
std::string expandVariables(std::string_view text, const std::function<std::string(std::string_view)>& lookup) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('%', i);
        const std::size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
        if (close == std::string_view::npos) break;
        const std::string value = close > open + 1 ? lookup(text.substr(open + 1, close - open - 1)) : std::string();
        if (value.empty()) {
            // Left as it is; its closing "%" may open the next name.
            out.append(text.substr(i, close - i));
            i = close;
            continue;
        }
        out.append(text.substr(i, open - i));
        out += value;
        i = close + 1;
    }
    out.append(text.substr(i));
    return out;
}

UserProfile profileOf(RegistryBackend& reg, const std::string& sid) {
    const std::string stored = textValue(reg, Hive::LocalMachine, std::string(kProfileList) + "\\" + sid, "ProfileImagePath");
    // Windows stores it as REG_EXPAND_SZ (%SystemDrive%\Users\maria): the
    // machine's variables are the same for every account.
    return {sid, stored.empty() ? std::string() : expandVariables(stored, [](std::string_view v) {
                                                     return getEnv(std::string(v));
                                                 })};
}

std::vector<UserProfile> listProfiles(RegistryBackend& reg) {
    std::vector<UserProfile> profiles;
    std::vector<std::string> sids;
    {
        // The block closes the list key before the loop opens the profiles' own keys. Failing to
        // open or enumerate it gives an empty list, the same result as a machine with no profiles.
        const std::unique_ptr<RegistryKey> list = reg.open(Hive::LocalMachine, std::string(kProfileList), KeyAccess::Enumerate);
        if (!list) return profiles;
        Result<std::vector<std::string>> names = list->subKeyNames();
        if (!names) return profiles;
        sids = std::move(*names);
    }
    for (const std::string& sid : sids) {
        if (!isPlainSid(sid) || isServiceSid(sid)) continue;
        UserProfile p = profileOf(reg, sid);
        if (p.Folder.empty() || pathType(p.Folder) != PathType::Folder) continue;
        profiles.push_back(std::move(p));
    }
    return profiles;
}

// With A as the run's account and B as `forUser`, the result is own = false and others = {B}, or
// {A, B} with allUsers. With no `forUser` and allUsers, it is own = true and others = {B}. A
// `forUser` that is not among the profiles is ignored, and the run keeps its own account.
UserScope chooseUsers(const std::vector<UserProfile>& all, std::string_view ownSid, std::string_view forUser,
                      bool allUsers) {
    const auto isSid = [](std::string_view sid) { return [sid](const UserProfile& p) { return equalFold(p.Sid, sid); }; };
    const bool other = !forUser.empty() && !equalFold(forUser, ownSid) && std::ranges::any_of(all, isSid(forUser));
    UserScope scope{.own = !other};
    for (const UserProfile& p : all) {
        const bool invoking = other && isSid(forUser)(p);
        // The account running us is searched through its environment only
        // when that environment is the one to clean.
        const bool listed = allUsers && !(scope.own && isSid(ownSid)(p));
        if (invoking || listed) scope.others.push_back(p);
    }
    return scope;
}

std::string startMenuPrograms(const std::string& root) {
    return root.empty() ? std::string() : joinPath({root, "Microsoft", "Windows", "Start Menu", "Programs"});
}

std::string startUpFolder(const std::string& programs) {
    return programs.empty() ? std::string() : joinPath({programs, "StartUp"});
}

UserFolders usualFolders(const std::string& profileFolder) {
    const std::string roaming = joinPath({profileFolder, "AppData", "Roaming"});
    return {
        .Roaming = roaming,
        .Local = joinPath({profileFolder, "AppData", "Local"}),
        .Programs = startMenuPrograms(roaming),
        .Desktop = joinPath({profileFolder, "Desktop"}),
    };
}

namespace {

enum class Place { Inside, Missing, Outside };

// Where a folder of the user lies, by its final path (links, junctions and
// short names resolved); a folder we cannot place counts as outside.
class ProfilePlace {
public:
    // The profile's final path is resolved once here; if that fails, of() answers Outside for
    // every folder.
    explicit ProfilePlace(const std::string& profileFolder) : profile_(finalPath(profileFolder)) {}

    Place of(const std::string& path) const {
        if (!profile_ || !isPlainLocalPath(path)) return Place::Outside;
        const Result<std::string> where = finalPath(path);
        if (!where) return isNotFoundError(where.error()) ? Place::Missing : Place::Outside;
        // The resolved path is tested for its form again, because a link on a local drive can end
        // somewhere that is not a plain local path.
        return isPlainLocalPath(*where) && isWithin(*where, *profile_) ? Place::Inside : Place::Outside;
    }

private:
    Result<std::string> profile_;
};

// The usual folder when it is missing or inside the profile; otherwise
// nothing, and the folder named in Skipped.
std::string usualWithin(const ProfilePlace& place, const char* name, const std::string& usual, UserFolders& f) {
    // Missing is accepted here, as a usual folder that does not exist leads nowhere else;
    // shellFolders() is stricter and takes a user's value only when it is Inside.
    if (place.of(usual) != Place::Outside) return usual;
    f.Skipped.push_back(std::string(name) + ": " + usual);
    return {};
}

}  // namespace

UserFolders usualFoldersWithin(const std::string& profileFolder) {
    const ProfilePlace place(profileFolder);
    const UserFolders usual = usualFolders(profileFolder);
    UserFolders f;
    f.Roaming = usualWithin(place, "AppData", usual.Roaming, f);
    f.Local = usualWithin(place, "Local AppData", usual.Local, f);
    f.Programs = usualWithin(place, "Programs", usual.Programs, f);
    f.Desktop = usualWithin(place, "Desktop", usual.Desktop, f);
    return f;
}

UserFolders shellFolders(RegistryBackend& reg, const std::string& hive, const std::string& profileFolder) {
    // The position here is also the index into `values` and the number passed to folder(), so all
    // three must change together.
    constexpr const char* kNames[] = {"AppData", "Local AppData", "Programs", "Desktop"};
    std::vector<std::string> values(std::size(kNames));
    {
        // Without the key every folder is the usual one.
        const std::unique_ptr<RegistryKey> key =
            reg.open(Hive::Users, hive + "\\" + std::string(kShellFolders), KeyAccess::QueryValue);
        for (std::size_t i = 0; key && i < values.size(); ++i) values[i] = key->textValue(kNames[i]);
    }
    const auto lookup = [&](std::string_view v) -> std::string {
        if (equalFold(v, "USERPROFILE")) return profileFolder;
        // An empty answer makes expandVariables() keep the %NAME% in the text, and folder() takes
        // the remaining "%" as its sign to use the usual location. Asking getEnv() would give the
        // folders of the account running this process.
        if (std::ranges::any_of(kOwnAccountVariables, [&](std::string_view own) { return equalFold(v, own); })) {
            return {};
        }
        return getEnv(std::string(v));
    };
    const ProfilePlace place(profileFolder);
    UserFolders f;
    // A value still holding a variable after expansion names a folder we
    // cannot tell: the usual location is searched instead.
    const auto folder = [&](std::size_t i, const std::string& usual) {
        const std::string expanded = expandVariables(values[i], lookup);
        if (expanded.empty() || expanded.find('%') != std::string::npos) return usualWithin(place, kNames[i], usual, f);
        if (place.of(expanded) != Place::Inside) {
            // Reports the value as stored, before expansion, so that it matches what the registry
            // shows.
            f.Refused.push_back(std::string(kNames[i]) + ": " + values[i]);
            return usualWithin(place, kNames[i], usual, f);
        }
        return cleanPath(expanded);
    };
    const UserFolders usual = usualFolders(profileFolder);
    f.Roaming = folder(0, usual.Roaming);
    f.Local = folder(1, usual.Local);
    // Programs by default follows the Roaming folder just accepted, so Roaming must be settled
    // first: a Roaming of C:\Users\maria\Dados gives C:\Users\maria\Dados\Microsoft\Windows\Start
    // Menu\Programs. If Roaming was skipped, the usual one is the base, and folder() still checks
    // the result.
    const std::string roaming = f.Roaming.empty() ? usual.Roaming : f.Roaming;
    f.Programs = folder(2, startMenuPrograms(roaming));
    f.Desktop = folder(3, usual.Desktop);
    return f;
}

Status withUserHive(RegistryBackend& reg, const UserProfile& p,
                    const std::function<Status(const std::string& hive)>& use) {
    // The key opened as a probe is closed again before `use` runs.
    if (reg.open(Hive::Users, p.Sid, KeyAccess::Enumerate)) return use(p.Sid);
    if (p.Folder.empty()) return fail("perfil sem pasta em ProfileList: " + p.Sid);
    const std::string name = std::string(kLoadedHivePrefix) + p.Sid;
    const std::string file = joinPath({p.Folder, "NTUSER.DAT"});
    // Declared before the load and destroyed after the inner block, so it spans loading, use and
    // unloading.
    const UnfinishedStep untilUnloaded;
    if (Status loaded = reg.loadHive(name, file); !loaded) return loaded;
    Status used;
    Status unloaded;
    {
        // The inner block ends before the errors are compared, so `unloaded` is already set by
        // then; the unloading also runs if `use` throws. Windows will not unload a hive with open
        // keys, so `use` must close its own before returning.
        const ScopeExit unload([&] { unloaded = reg.unloadHive(name); });
        used = use(name);
    }
    if (!used && !unloaded) return fail(Error(used.error().text() + "; " + unloaded.error().text()));
    // A use that succeeded still reports a failed unloading.
    return used ? unloaded : used;
}
