// The registry as the platform offers it: open keys, list subkeys, read a
// text value, delete one key, load and unload a user's hive. The scan rules
// sit above it and run the same over this and over the in-memory registry of
// the tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

// Users is HKEY_USERS: its paths begin with the name of a user's hive there
// (a SID, or the name a loaded hive was given).
enum class Hive { LocalMachine, CurrentUser, Users };

// What a key is opened for. On Windows each use is one access mask of the
// 64-bit view: Enumerate 264, QueryValue 257, Read 131353.
enum class KeyAccess { Enumerate, QueryValue, Read };

// A value of a key that holds text (REG_SZ or REG_EXPAND_SZ, never expanded).
struct RegistryValue {
    std::string name;  // "" is the key's default value
    std::string text;

    bool operator==(const RegistryValue&) const = default;
};

// An open key; the destructor closes it.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    // Every subkey name, in the order of enumeration. A name holding a NUL
    // (the native API allows one) is an error: cut at the NUL it would name
    // another key, or none.
    [[nodiscard]] virtual Result<std::vector<std::string>> subKeyNames() = 0;
    // The value as stored when it is a text (REG_SZ or REG_EXPAND_SZ, never
    // expanded); empty when missing or of another type.
    virtual std::string textValue(const std::string& name) = 0;
    // Every value that holds text, in the order of enumeration; values of
    // other types are left out. Needs KeyAccess::QueryValue.
    [[nodiscard]] virtual Result<std::vector<RegistryValue>> textValues() = 0;
    // The name of every value, whatever its type. Needs KeyAccess::QueryValue.
    [[nodiscard]] virtual Result<std::vector<std::string>> valueNames() = 0;
};

class RegistryBackend {
public:
    virtual ~RegistryBackend() = default;
    // Null when the key cannot be opened for that use.
    virtual std::unique_ptr<RegistryKey> open(Hive hive, const std::string& path, KeyAccess access) = 0;
    // Null only when nothing answers to the path; a key that is there but
    // does not open for that use (access denied, or anything else) is an
    // error with its message. Deletion goes by this: only "not found" is gone.
    [[nodiscard]] virtual Result<std::unique_ptr<RegistryKey>> openExisting(Hive hive, const std::string& path,
                                                                            KeyAccess access) = 0;
    // The key itself is a registry symbolic link (seen without following it).
    virtual bool isLink(Hive hive, const std::string& path) = 0;
    // Deletes one key that has no subkeys left; one already gone is deleted.
    [[nodiscard]] virtual Status deleteKey(Hive hive, const std::string& path) = 0;
    // Deletes one value of a key; a value or a key already gone is deleted.
    [[nodiscard]] virtual Status deleteValue(Hive hive, const std::string& path, const std::string& name) = 0;
    // A hive file shown as HKEY_USERS\<name> until unloadHive(name). Changes
    // made meanwhile reach the file when it is unloaded; a user who logs on
    // while it is loaded gets a temporary profile, so hold it briefly.
    [[nodiscard]] virtual Status loadHive(const std::string& name, const std::string& file) = 0;
    [[nodiscard]] virtual Status unloadHive(const std::string& name) = 0;
};

// "HKLM", "HKCU" or "HKU".
inline std::string rootPrefix(Hive hive) {
    switch (hive) {
        case Hive::CurrentUser: return "HKCU";
        case Hive::Users: return "HKU";
        case Hive::LocalMachine: break;
    }
    return "HKLM";
}

// The system registry; null where there is none.
std::unique_ptr<RegistryBackend> openRegistry();
