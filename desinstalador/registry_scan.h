// The rules of the registry scan and of key deletion, written against a small
// backend so that they run the same over the Win32 registry and over the
// in-memory registry of the tests.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "candidate.h"
#include "config.h"
#include "base/error.h"
#include "platform/registry.h"
#include "profiles.h"

inline constexpr std::string_view uninstallPaths[] = {
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};

inline constexpr std::string_view softwareRoots[] = {"Software", "Software\\WOW6432Node"};

// One hive as the scan sees it: where its keys are opened, and how its
// candidates name it ("HKLM", "HKCU", "HKU\<SID>").
struct HiveView {
    Hive hive;
    std::string below;  // prefix of every opened path: "" or "<name below HKEY_USERS>\"
    std::string shown;
};
// The machine's hive and the run's own user's.
HiveView machineView();
HiveView currentUserView();
// A user's hive shown as HKEY_USERS\<hive>, named by the user's SID.
HiveView userView(const std::string& hive, const std::string& sid);

// The path that parseRootedPath and Delete refuse.
struct badRegistryPathError {
    std::string path;
    std::string message() const;
};
[[nodiscard]] Error errBadRegistryPath(const std::string& path);

struct RootedPath {
    Hive hive;
    std::string path;  // below the hive; for Users it begins with the SID
};
// "HKLM\...", "HKCU\..." or "HKU\<SID>\..." in any case; anything else, and a
// hive with nothing below it, is a badRegistryPathError.
[[nodiscard]] Result<RootedPath> parseRootedPath(std::string_view path);

// The subkey is one of the configured uninstall GUIDs (alone or followed by
// "_is1", case ignored), or the display name contains a display-name pattern.
bool keyMatches(const Config& cfg, std::string_view subKey, std::string_view displayName);

// Keys whose subkeys could not be listed, each as "HKLM\\...: cause": the
// scan goes on without them, and the run says so rather than "nothing here".
using UnlistedKeys = std::vector<std::string>;
// The warning line of one of them.
std::string unlistedKeyWarning(const std::string& key);

// What the scan reads of one uninstall entry.
struct UninstallEntry {
    std::string displayName;
    std::string installLocation;  // as stored, unexpanded
};
// Subkey name -> what it says, for every subkey that opens for reading values.
std::map<std::string, UninstallEntry> uninstallSubKeys(RegistryBackend& reg, Hive hive, const std::string& path,
                                                       UnlistedKeys* unlisted = nullptr);

// The folder that another program's uninstall entry names as its own
// (InstallLocation, as stored), and that entry as a run shows it
// ("HKLM\...\Uninstall\<name>").
struct InstallFolder {
    std::string folder;
    std::string entry;
};
using InstallFolders = std::vector<InstallFolder>;
bool registryKeyExists(RegistryBackend& reg, Hive hive, const std::string& path);
// Empty when the key cannot be opened or listed; a key that opens and cannot
// be listed is added to `unlisted`.
std::vector<std::string> subKeyNames(RegistryBackend& reg, Hive hive, const std::string& path,
                                     UnlistedKeys* unlisted = nullptr);
// Children before their parent; the first error stops the walk. The key's
// parent is reached from the hive's root with no link on the way (a link
// there is "pathChanged"), and every key is deleted through the handle
// that was opened, below it, and checked not to be a link ("registryLink").
[[nodiscard]] Status deleteKeyRecursive(RegistryBackend& reg, Hive hive, const std::string& path);

// Where a configured software key is looked up below a software root; empty
// when the entry names no key.
std::string softwareKeyPath(std::string_view root, std::string_view entry);

// The uninstall entries, software keys and maker's subkeys of the given hives.
// The entries that are not candidates and name a folder go to `others`.
std::vector<Candidate> scanHives(RegistryBackend& reg, const Config& cfg, const std::vector<HiveView>& views,
                                 UnlistedKeys* unlisted = nullptr, InstallFolders* others = nullptr);

// Scan and Delete of the scanner, over any backend. The machine's keys, and
// the run's own user's (HKCU) unless `ownUser` is false: a run that cleans
// other users only leaves its own account alone. A user's hive is loaded for
// the deletion only, when the user is not logged on.
std::vector<Candidate> scanRegistry(RegistryBackend& reg, const Config& cfg, bool ownUser,
                                    UnlistedKeys* unlisted = nullptr, InstallFolders* others = nullptr);
[[nodiscard]] Status deleteRegistryKey(RegistryBackend& reg, const Candidate& c);

class RegistryScanner {
public:
    virtual ~RegistryScanner() = default;
    // A "regkey" with everything below it, or a "regvalue" with its mirror.
    [[nodiscard]] virtual Status Delete(const Candidate& c) = 0;
    virtual std::vector<Candidate> Scan(const Config& cfg, bool ownUser = true, UnlistedKeys* unlisted = nullptr,
                                        InstallFolders* others = nullptr) = 0;
    // The machine's user profiles, as listProfiles gives them.
    virtual std::vector<UserProfile> Profiles() = 0;
    // The registry it reads and deletes in, for the other users' hives.
    virtual RegistryBackend& Registry() = 0;
};

// The scanner over the platform's registry; null where there is none.
std::unique_ptr<RegistryScanner> makeRegistryScanner();
// The same over a given registry.
std::unique_ptr<RegistryScanner> makeRegistryScanner(std::unique_ptr<RegistryBackend> registry);

// Removing a "regkey" without a scanner fails with this text.
inline constexpr const char* kNoRegistrySupport = "suporte a registro indisponivel nesta plataforma";
