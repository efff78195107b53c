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

enum class Hive { LocalMachine, CurrentUser };

// What a key is opened for. On Windows each use is one access mask of the
// 64-bit view: Enumerate 264, QueryValue 257, Read 131353.
enum class KeyAccess { Enumerate, QueryValue, Read };

// An open key; the destructor closes it.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    // Every subkey name, in the order of enumeration.
    virtual Result<std::vector<std::string>> subKeyNames() = 0;
    // The value "DisplayName" as stored when it is a text (REG_SZ or
    // REG_EXPAND_SZ, never expanded); empty when missing or of another type.
    virtual std::string displayName() = 0;
};

class RegistryBackend {
public:
    virtual ~RegistryBackend() = default;
    // Null when the key cannot be opened for that use.
    virtual std::unique_ptr<RegistryKey> open(Hive hive, const std::string& path, KeyAccess access) = 0;
    // The key itself is a registry symbolic link (seen without following it).
    virtual bool isLink(Hive hive, const std::string& path) = 0;
    // Deletes one key that has no subkeys left.
    virtual Status deleteKey(Hive hive, const std::string& path) = 0;
};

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

// "HKCU" for the current user's hive, "HKLM" for any other.
std::string rootPrefix(Hive hive);

// The path that parseRootedPath and Delete refuse.
struct badRegistryPathError {
    std::string path;
    std::string message() const;
};
Error errBadRegistryPath(const std::string& path);

struct RootedPath {
    Hive hive;
    std::string path;  // below the hive
};
// "HKLM\..." or "HKCU\..." in any case; anything else, and a hive with
// nothing below it, is a badRegistryPathError.
Result<RootedPath> parseRootedPath(std::string_view path);

// The subkey is one of the configured uninstall GUIDs (alone or followed by
// "_is1", case ignored), or the display name contains a display-name pattern.
bool keyMatches(const Config& cfg, std::string_view subKey, std::string_view displayName);

// Subkey name -> display name of every subkey that opens for reading values.
std::map<std::string, std::string> uninstallSubKeys(RegistryBackend& reg, Hive hive, const std::string& path);
bool registryKeyExists(RegistryBackend& reg, Hive hive, const std::string& path);
// Empty when the key cannot be opened or listed.
std::vector<std::string> subKeyNames(RegistryBackend& reg, Hive hive, const std::string& path);
// Children before their parent; the first error stops the walk.
Status deleteKeyRecursive(RegistryBackend& reg, Hive hive, const std::string& path);

// Where a configured software key is looked up below a software root; empty
// when the entry names no key.
std::string softwareKeyPath(std::string_view root, std::string_view entry);

// Scan and Delete of the scanner, over any backend.
std::vector<Candidate> scanRegistry(RegistryBackend& reg, const Config& cfg);
Status deleteRegistryKey(RegistryBackend& reg, const Candidate& c);
