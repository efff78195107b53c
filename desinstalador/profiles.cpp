#include "profiles.h"

#include <algorithm>

#include "base/paths.h"
#include "platform/files.h"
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

UserFolders usualFolders(const std::string& profileFolder) {
    const std::string roaming = joinPath({profileFolder, "AppData", "Roaming"});
    return {
        .Roaming = roaming,
        .Local = joinPath({profileFolder, "AppData", "Local"}),
        .Programs = joinPath({roaming, "Microsoft", "Windows", "Start Menu", "Programs"}),
        .Desktop = joinPath({profileFolder, "Desktop"}),
    };
}

UserFolders shellFolders(RegistryBackend& reg, const std::string& hive, const std::string& profileFolder) {
    std::vector<std::pair<std::string, std::string>> values;
    {
        const std::unique_ptr<RegistryKey> key =
            reg.open(Hive::Users, hive + "\\" + std::string(kShellFolders), KeyAccess::QueryValue);
        if (!key) return usualFolders(profileFolder);
        for (const char* name : {"AppData", "Local AppData", "Programs", "Desktop"}) {
            values.emplace_back(name, key->textValue(name));
        }
    }
    const auto lookup = [&](std::string_view v) -> std::string {
        if (equalFold(v, "USERPROFILE")) return profileFolder;
        if (std::ranges::any_of(kOwnAccountVariables, [&](std::string_view own) { return equalFold(v, own); })) {
            return {};
        }
        return getEnv(std::string(v));
    };
    const Result<std::string> profile = finalPath(profileFolder);
    const auto insideProfile = [&](const std::string& path) {
        if (!profile || !isPlainLocalPath(path)) return false;
        const Result<std::string> where = finalPath(path);
        return where && isPlainLocalPath(*where) && isWithin(*where, *profile);
    };
    UserFolders f;
    // A value still holding a variable after expansion names a folder we
    // cannot tell: the usual location is searched instead.
    const auto folder = [&](std::size_t i, const std::string& usual) {
        const auto& [name, value] = values[i];
        const std::string expanded = expandVariables(value, lookup);
        if (expanded.empty() || expanded.find('%') != std::string::npos) return usual;
        if (!insideProfile(expanded)) {
            f.Refused.push_back(name + ": " + value);
            return usual;
        }
        return cleanPath(expanded);
    };
    const UserFolders usual = usualFolders(profileFolder);
    f.Roaming = folder(0, usual.Roaming);
    f.Local = folder(1, usual.Local);
    f.Programs = folder(2, joinPath({f.Roaming, "Microsoft", "Windows", "Start Menu", "Programs"}));
    f.Desktop = folder(3, usual.Desktop);
    return f;
}

Status withUserHive(RegistryBackend& reg, const UserProfile& p,
                    const std::function<Status(const std::string& hive)>& use) {
    if (reg.open(Hive::Users, p.Sid, KeyAccess::Enumerate)) return use(p.Sid);
    if (p.Folder.empty()) return fail("perfil sem pasta em ProfileList: " + p.Sid);
    const std::string name = std::string(kLoadedHivePrefix) + p.Sid;
    const std::string file = joinPath({p.Folder, "NTUSER.DAT"});
    if (Status loaded = reg.loadHive(name, file); !loaded) return loaded;
    Status used;
    Status unloaded;
    {
        const ScopeExit unload([&] { unloaded = reg.unloadHive(name); });
        used = use(name);
    }
    if (!used && !unloaded) return fail(Error(used.error().text() + "; " + unloaded.error().text()));
    return used ? unloaded : used;
}
