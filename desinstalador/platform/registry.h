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

    // The subkey `name`, opened for `access` and for its own deletion without
    // following it when it is a link (isLink then says so); null when it is
    // not there. A name holding a NUL is an error.
    [[nodiscard]] virtual Result<std::unique_ptr<RegistryKey>> openChild(const std::string& name,
                                                                        KeyAccess access) = 0;
    // This key is a registry symbolic link (as openChild opened it).
    virtual bool isLink() = 0;
    // Deletes this key, the one this handle holds, once no subkey is left.
    [[nodiscard]] virtual Status deleteKey() = 0;
};

// A key on the way to a candidate became a link after detection.
[[nodiscard]] inline Error errPathChanged(const std::string& shown) {
    return Error::keyed("pathChanged", "o caminho mudou desde a deteccao: " + shown);
}

class RegistryBackend {
public:
    virtual ~RegistryBackend() = default;
    // Null when the key cannot be opened for that use.
    virtual std::unique_ptr<RegistryKey> open(Hive hive, const std::string& path, KeyAccess access) = 0;
    // Deletion goes by this. Each component is opened from the hive's root,
    // relative to the one before, never through a link: a key on the way that
    // is a link is errPathChanged, as a user who swapped one since detection
    // would steer the deletion into its target. Null only when nothing
    // answers to the path; a key that is there but does not open for that
    // use (access denied, or anything else) is an error with its message:
    // only "not found" is gone. A name holding a NUL is an error.
    [[nodiscard]] virtual Result<std::unique_ptr<RegistryKey>> openExisting(Hive hive, const std::string& path,
                                                                            KeyAccess access) = 0;
    // Deletes one value of a key reached as openExisting reaches it, by its
    // whole name (a NUL inside included); a value or a key already gone is
    // deleted.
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
