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
#include "error.h"
#include "platform/registry.h"

struct RegistryRoot {
    Hive hive;
    std::string_view path;
};

inline constexpr RegistryRoot uninstallRoots[] = {
    {Hive::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {Hive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {Hive::LocalMachine, "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {Hive::CurrentUser, "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
};

inline constexpr std::string_view softwareRoots[] = {"Software", "Software\\WOW6432Node"};
inline constexpr Hive softwareHives[] = {Hive::LocalMachine, Hive::CurrentUser};


// The path that parseRootedPath and Delete refuse.
struct badRegistryPathError {
    std::string path;
    std::string message() const;
};
[[nodiscard]] Error errBadRegistryPath(const std::string& path);

struct RootedPath {
    Hive hive;
    std::string path;  // below the hive
};
// "HKLM\..." or "HKCU\..." in any case; anything else, and a hive with
// nothing below it, is a badRegistryPathError.
[[nodiscard]] Result<RootedPath> parseRootedPath(std::string_view path);

// The subkey is one of the configured uninstall GUIDs (alone or followed by
// "_is1", case ignored), or the display name contains a display-name pattern.
bool keyMatches(const Config& cfg, std::string_view subKey, std::string_view displayName);

// Subkey name -> display name of every subkey that opens for reading values.
std::map<std::string, std::string> uninstallSubKeys(RegistryBackend& reg, Hive hive, const std::string& path);
bool registryKeyExists(RegistryBackend& reg, Hive hive, const std::string& path);
// Empty when the key cannot be opened or listed.
std::vector<std::string> subKeyNames(RegistryBackend& reg, Hive hive, const std::string& path);
// Children before their parent; the first error stops the walk.
[[nodiscard]] Status deleteKeyRecursive(RegistryBackend& reg, Hive hive, const std::string& path);

// Where a configured software key is looked up below a software root; empty
// when the entry names no key.
std::string softwareKeyPath(std::string_view root, std::string_view entry);

// Scan and Delete of the scanner, over any backend.
std::vector<Candidate> scanRegistry(RegistryBackend& reg, const Config& cfg);
[[nodiscard]] Status deleteRegistryKey(RegistryBackend& reg, const Candidate& c);

class RegistryScanner {
public:
    virtual ~RegistryScanner() = default;
    [[nodiscard]] virtual Status Delete(const Candidate& c) = 0;
    virtual std::vector<Candidate> Scan(const Config& cfg) = 0;
};

// The scanner over the platform's registry; null where there is none.
std::unique_ptr<RegistryScanner> makeRegistryScanner();

// Removing a "regkey" without a scanner fails with this text.
inline constexpr const char* kNoRegistrySupport = "suporte a registro indisponivel nesta plataforma";
