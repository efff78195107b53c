// The registry as the platform offers it: open keys, list subkeys, read a
// display name, delete one key. The scan rules sit above it and run the same
// over this and over the in-memory registry of the tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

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
    [[nodiscard]] virtual Result<std::vector<std::string>> subKeyNames() = 0;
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
    [[nodiscard]] virtual Status deleteKey(Hive hive, const std::string& path) = 0;
};

// "HKCU" for the current user's hive, "HKLM" for any other.
inline std::string rootPrefix(Hive hive) { return hive == Hive::CurrentUser ? "HKCU" : "HKLM"; }

// The system registry; null where there is none.
std::unique_ptr<RegistryBackend> openRegistry();
