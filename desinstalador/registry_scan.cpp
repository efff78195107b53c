#include "registry_scan.h"

#include <utility>

#include "base/text.h"
#include "logon_values.h"

namespace {

std::string fullPath(Hive hive, std::string_view path) { return rootPrefix(hive) + "\\" + std::string(path); }

Candidate regkey(const HiveView& view, std::string_view path, std::string detail) {
    return Candidate{
        .Kind = CandidateKind::Regkey, .Path = view.shown + "\\" + std::string(path), .Detail = std::move(detail)};
}

// Nothing but separators: such a path names the root it hangs from.
bool namesNothing(std::string_view rest) { return rest.find_first_not_of('\\') == std::string_view::npos; }

}  // namespace

std::string badRegistryPathError::message() const {
    return "caminho de registro invalido (esperado HKLM\\..., HKCU\\... ou HKU\\<SID>\\...): " + path;
}

Error errBadRegistryPath(const std::string& path) { return Error(badRegistryPathError{path}.message()); }

Result<RootedPath> parseRootedPath(std::string_view path) {
    const std::size_t slash = path.find('\\');
    if (slash == std::string_view::npos) return fail(errBadRegistryPath(std::string(path)));
    const std::string_view head = path.substr(0, slash);
    const std::string_view rest = path.substr(slash + 1);
    // A hive with nothing below it would make Delete empty the whole hive.
    if (namesNothing(rest)) return fail(errBadRegistryPath(std::string(path)));
    if (equalFold(head, "HKCU")) return RootedPath{Hive::CurrentUser, std::string(rest)};
    if (equalFold(head, "HKLM")) return RootedPath{Hive::LocalMachine, std::string(rest)};
    if (equalFold(head, "HKU")) {
        // A user's hive root is as much off limits as any other hive's.
        const std::size_t sidEnd = rest.find('\\');
        if (!startsWith(rest, "S-1-") || sidEnd == std::string_view::npos || namesNothing(rest.substr(sidEnd))) {
            return fail(errBadRegistryPath(std::string(path)));
        }
        return RootedPath{Hive::Users, std::string(rest)};
    }
    return fail(errBadRegistryPath(std::string(path)));
}

bool keyMatches(const Config& cfg, std::string_view subKey, std::string_view displayName) {
    for (const std::string& guid : cfg.UninstallerGuids) {
        // An empty entry would otherwise claim any key named "_is1".
        if (guid.empty()) continue;
        if (equalFold(subKey, guid) || equalFold(subKey, guid + "_is1")) return true;
    }
    return containsAnyFold(displayName, cfg.RegistryDisplayNamePatterns);
}

std::map<std::string, UninstallEntry> uninstallSubKeys(RegistryBackend& reg, Hive hive, const std::string& path,
                                                       UnlistedKeys* unlisted) {
    std::map<std::string, UninstallEntry> found;
    for (const std::string& name : subKeyNames(reg, hive, path, unlisted)) {
        const std::unique_ptr<RegistryKey> sub = reg.open(hive, path + "\\" + name, KeyAccess::QueryValue);
        if (sub) found.emplace(name, UninstallEntry{sub->textValue("DisplayName"), sub->textValue("InstallLocation")});
    }
    return found;
}

bool registryKeyExists(RegistryBackend& reg, Hive hive, const std::string& path) {
    return reg.open(hive, path, KeyAccess::Read) != nullptr;
}

std::string unlistedKeyWarning(const std::string& key) { return "chave nao listada, ignorada na busca: " + key; }

std::vector<std::string> subKeyNames(RegistryBackend& reg, Hive hive, const std::string& path,
                                     UnlistedKeys* unlisted) {
    const std::unique_ptr<RegistryKey> key = reg.open(hive, path, KeyAccess::Enumerate);
    if (!key) return {};
    Result<std::vector<std::string>> names = key->subKeyNames();
    if (names) return std::move(*names);
    if (unlisted) unlisted->push_back(fullPath(hive, path) + ": " + names.error().text());
    return {};
}

namespace {

// The key `name` of the open `parent` with everything below it, children
// first; the first error stops the walk. Each key is opened relative to its
// parent without following a link and deleted through that handle, so what
// goes is what was checked, wherever its path now leads.
[[nodiscard]] Status deleteTree(RegistryKey& parent, const std::string& name, KeyAccess access,
                                const std::string& shown) {
    Result<std::unique_ptr<RegistryKey>> key = parent.openChild(name, access);
    // Only a key that is not there is gone; one that does not open is still
    // there, and so is everything below it.
    if (!key) return fail(key.error());
    if (!*key) return {};
    // Walking through a link would delete its target's keys, which lie
    // outside the candidate.
    if ((*key)->isLink()) {
        return fail(Error::keyed("registryLink", "chave de registro e um link simbolico, nao removida: " + shown));
    }
    const Result<std::vector<std::string>> names = (*key)->subKeyNames();
    if (!names) return fail(names.error());
    for (const std::string& sub : *names) {
        if (Status s = deleteTree(**key, sub, KeyAccess::Enumerate, shown + "\\" + sub); !s) return s;
    }
    return (*key)->deleteKey();
}

// `path` with everything below it, its parent reached from the hive's root
// with no link on the way; the key itself opened for `access` first.
[[nodiscard]] Status deleteFromHive(RegistryBackend& reg, Hive hive, const std::string& path, KeyAccess access) {
    const std::size_t slash = path.rfind('\\');
    const std::string parentPath = slash == std::string::npos ? std::string() : path.substr(0, slash);
    Result<std::unique_ptr<RegistryKey>> parent = reg.openExisting(hive, parentPath, KeyAccess::Enumerate);
    if (!parent) {
        if (parent.error().key() == "pathChanged") return fail(errPathChanged(fullPath(hive, path)));
        return fail(parent.error());
    }
    if (!*parent) return {};
    return deleteTree(**parent, path.substr(slash + 1), access, fullPath(hive, path));
}

}  // namespace

Status deleteKeyRecursive(RegistryBackend& reg, Hive hive, const std::string& path) {
    return deleteFromHive(reg, hive, path, KeyAccess::Enumerate);
}

std::string softwareKeyPath(std::string_view root, std::string_view entry) {
    // The usual entries name their key from the hive ("SOFTWARE\Maker"): they
    // are looked up below each software root, so the 32-bit view is covered too.
    constexpr std::string_view software = "SOFTWARE\\";
    if (entry.size() >= software.size() && equalFold(entry.substr(0, software.size()), software)) {
        entry.remove_prefix(software.size());
    }
    // Empty elements go: "SOFTWARE\\" or "X\" must never name the root itself.
    std::string below;
    std::size_t start = 0;
    while (start <= entry.size()) {
        std::size_t end = entry.find('\\', start);
        if (end == std::string_view::npos) end = entry.size();
        if (end > start) below += "\\" + std::string(entry.substr(start, end - start));
        start = end + 1;
    }
    return below.empty() ? std::string() : std::string(root) + below;
}

HiveView machineView() { return {Hive::LocalMachine, "", "HKLM"}; }
HiveView currentUserView() { return {Hive::CurrentUser, "", "HKCU"}; }
HiveView userView(const std::string& hive, const std::string& sid) { return {Hive::Users, hive + "\\", "HKU\\" + sid}; }

std::vector<Candidate> scanHives(RegistryBackend& reg, const Config& cfg, const std::vector<HiveView>& views,
                                 UnlistedKeys* unlisted, InstallFolders* others) {
    std::vector<Candidate> found;
    for (std::string_view uninstall : uninstallPaths) {
        for (const HiveView& view : views) {
            const std::string rootPath(uninstall);
            for (const auto& [name, entry] : uninstallSubKeys(reg, view.hive, view.below + rootPath, unlisted)) {
                if (keyMatches(cfg, name, entry.displayName)) {
                    found.push_back(
                        regkey(view, rootPath + "\\" + name, "chave de desinstalacao (" + entry.displayName + ")"));
                } else if (others && !entry.installLocation.empty()) {
                    others->push_back({entry.installLocation, view.shown + "\\" + rootPath + "\\" + name});
                }
            }
        }
    }
    for (const HiveView& view : views) {
        for (std::string_view root : softwareRoots) {
            for (const std::string& entry : cfg.RegistryKeys) {
                const std::string path = softwareKeyPath(root, entry);
                if (!path.empty() && registryKeyExists(reg, view.hive, view.below + path)) {
                    found.push_back(regkey(view, path, "chave de software"));
                }
            }
            const std::string maker = std::string(root) + "\\Tavrek";
            for (const std::string& name : subKeyNames(reg, view.hive, view.below + maker, unlisted)) {
                if (containsAnyFold(name, cfg.RegistryTavrekSubkeys)) {
                    found.push_back(regkey(view, maker + "\\" + name, "subchave Tavrek"));
                }
            }
        }
    }
    return found;
}

std::vector<Candidate> scanRegistry(RegistryBackend& reg, const Config& cfg, bool ownUser, UnlistedKeys* unlisted,
                                    InstallFolders* others) {
    if (!ownUser) return scanHives(reg, cfg, {machineView()}, unlisted, others);
    return scanHives(reg, cfg, {machineView(), currentUserView()}, unlisted, others);
}

Status deleteRegistryKey(RegistryBackend& reg, const Candidate& c) {
    Result<RootedPath> rooted = parseRootedPath(c.Path);
    if (!rooted) return fail(rooted.error());
    // The candidate itself must open for reading: one that does not is there
    // all the same, never gone.
    if (rooted->hive != Hive::Users) return deleteFromHive(reg, rooted->hive, rooted->path, KeyAccess::Read);
    // Below another user's hive: through the hive where it is, loaded for this
    // deletion when the user is not logged on, so the change reaches NTUSER.DAT.
    const std::size_t sidEnd = rooted->path.find('\\');
    const std::string sid = rooted->path.substr(0, sidEnd);
    const std::string below = rooted->path.substr(sidEnd);
    return withUserHive(reg, profileOf(reg, sid), [&](const std::string& hive) {
        return deleteFromHive(reg, Hive::Users, hive + below, KeyAccess::Read);
    });
}

namespace {

// The scanner over the Win32 registry (or whichever backend the platform has).
class windowsRegistryScanner final : public RegistryScanner {
public:
    explicit windowsRegistryScanner(std::unique_ptr<RegistryBackend> registry) : registry_(std::move(registry)) {}
    Status Delete(const Candidate& c) override {
        return c.Kind == CandidateKind::Regvalue ? deleteLogonValue(*registry_, c) : deleteRegistryKey(*registry_, c);
    }
    std::vector<Candidate> Scan(const Config& cfg, bool ownUser, UnlistedKeys* unlisted,
                                InstallFolders* others) override {
        return scanRegistry(*registry_, cfg, ownUser, unlisted, others);
    }
    std::vector<UserProfile> Profiles() override { return listProfiles(*registry_); }
    RegistryBackend& Registry() override { return *registry_; }

private:
    std::unique_ptr<RegistryBackend> registry_;
};

}  // namespace

std::unique_ptr<RegistryScanner> makeRegistryScanner() { return makeRegistryScanner(openRegistry()); }

std::unique_ptr<RegistryScanner> makeRegistryScanner(std::unique_ptr<RegistryBackend> registry) {
    if (!registry) return nullptr;
    return std::make_unique<windowsRegistryScanner>(std::move(registry));
}
