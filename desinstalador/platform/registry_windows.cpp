#include "platform/registry.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/system.h"
#include "platform/win.h"

namespace {

static_assert((KEY_ENUMERATE_SUB_KEYS | KEY_WOW64_64KEY) == 264);
static_assert((KEY_QUERY_VALUE | KEY_WOW64_64KEY) == 257);
static_assert((KEY_READ | KEY_WOW64_64KEY) == 131353);

HKEY hiveKey(Hive hive) {
    switch (hive) {
        case Hive::CurrentUser: return HKEY_CURRENT_USER;
        case Hive::Users: return HKEY_USERS;
        case Hive::LocalMachine: break;
    }
    return HKEY_LOCAL_MACHINE;
}

REGSAM accessMask(KeyAccess access) {
    switch (access) {
        case KeyAccess::Enumerate: return KEY_ENUMERATE_SUB_KEYS | KEY_WOW64_64KEY;
        case KeyAccess::QueryValue: return KEY_QUERY_VALUE | KEY_WOW64_64KEY;
        case KeyAccess::Read: return KEY_READ | KEY_WOW64_64KEY;
    }
    return KEY_READ | KEY_WOW64_64KEY;
}

// The type of a value, or REG_NONE when it cannot be read.
DWORD valueType(HKEY key, const wchar_t* name) {
    DWORD type = REG_NONE;
    const LSTATUS r = RegQueryValueExW(key, name, nullptr, &type, nullptr, nullptr);
    return r == ERROR_SUCCESS ? type : REG_NONE;
}

// Both privileges in one list, as AdjustTokenPrivileges takes them.
struct BothPrivileges {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[2];
};

// RegLoadKeyW and RegUnLoadKeyW need both privileges enabled, and an
// administrator's token holds them disabled. They are on only for that call:
// left on, every later open of the run would pass over DACLs that an
// administrator is meant to respect. Both go in one call each way (under
// Wine each call is a round trip to its server, once per hive call); the
// destructor puts back what it found. `token` holds the process's token,
// opened at the first hive call of the run.
class HivePrivileges {
public:
    explicit HivePrivileges(UniqueHandle& token) : token_(token) {}

    [[nodiscard]] Status enable() {
        if (!token_ && !OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token_.out())) {
            return fail(lastSystemError("OpenProcessToken"));
        }
        BothPrivileges tp{2, {}};
        const wchar_t* names[] = {SE_BACKUP_NAME, SE_RESTORE_NAME};
        for (int i = 0; i < 2; ++i) {
            if (!LookupPrivilegeValueW(nullptr, names[i], &tp.Privileges[i].Luid)) {
                return fail(lastSystemError("LookupPrivilegeValueW", narrow(names[i])));
            }
            tp.Privileges[i].Attributes = SE_PRIVILEGE_ENABLED;
        }
        DWORD size = sizeof previous_;
        // Success with ERROR_NOT_ALL_ASSIGNED means the token lacks one; what
        // the call did enable is put back all the same. The previous state
        // lists only what changed: empty when both were on already.
        if (!AdjustTokenPrivileges(token_.get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(&tp), sizeof previous_,
                                   reinterpret_cast<TOKEN_PRIVILEGES*>(&previous_), &size) ||
            GetLastError() != ERROR_SUCCESS) {
            return fail(lastSystemError("AdjustTokenPrivileges", "SeBackupPrivilege, SeRestorePrivilege"));
        }
        return {};
    }

    ~HivePrivileges() {
        if (previous_.PrivilegeCount > 0) {
            AdjustTokenPrivileges(token_.get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(&previous_), 0, nullptr, nullptr);
        }
    }

    HivePrivileges(const HivePrivileges&) = delete;
    HivePrivileges& operator=(const HivePrivileges&) = delete;

private:
    // Taken first and let go last: no open of ours on another thread runs
    // while the privileges are on.
    BackupPrivilegesLock alone_{BackupPrivilegesLock::Mode::Alone};
    UniqueHandle& token_;
    BothPrivileges previous_{};  // what the call changed, to put back
};

class win32Key final : public RegistryKey {
public:
    win32Key(UniqueKey key, std::string name) : key_(std::move(key)), name_(std::move(name)) {}

    Result<std::vector<std::string>> subKeyNames() override {
        std::vector<std::string> names;
        for (DWORD i = 0;; ++i) {
            wchar_t buf[256];  // a key name has at most 255 characters
            DWORD len = static_cast<DWORD>(std::size(buf));
            const LSTATUS r = RegEnumKeyExW(key_.get(), i, buf, &len, nullptr, nullptr, nullptr, nullptr);
            if (r == ERROR_NO_MORE_ITEMS) return names;
            if (r != ERROR_SUCCESS) return fail(systemError("RegEnumKeyExW", name_, static_cast<std::uint32_t>(r)));
            const std::wstring_view name(buf, len);
            if (name.find(L'\0') != std::wstring_view::npos) {
                return fail(Error::system("nome de chave com caractere nulo: " + name_, ERROR_INVALID_NAME).keyedAs("nulInName"));
            }
            names.push_back(narrow(name));
        }
    }

    std::string textValue(const std::string& name) override {
        const std::wstring wname = wide(name);
        // Read at once into a buffer that holds the usual value (one round
        // trip to Wine's server, not two); a longer one says its size, and
        // may grow again before the next read: ask until it fits.
        std::vector<wchar_t> buf(MAX_PATH);
        for (;;) {
            DWORD type = REG_NONE;
            DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
            const LSTATUS r =
                RegQueryValueExW(key_.get(), wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got);
            if (r == ERROR_MORE_DATA) {
                buf.resize(got / sizeof(wchar_t) + 1);
                continue;
            }
            if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
            // A value may be stored without its NUL or with an odd byte count:
            // only the whole units that the call reports are used.
            return narrow(std::wstring_view(buf.data(), got / sizeof(wchar_t)));
        }
    }

    Result<std::vector<RegistryValue>> textValues() override {
        DWORD count = 0, maxName = 0, maxData = 0;
        LSTATUS r = RegQueryInfoKeyW(key_.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                                     &maxName, &maxData, nullptr, nullptr);
        if (r != ERROR_SUCCESS) return fail(systemError("RegQueryInfoKeyW", name_, static_cast<std::uint32_t>(r)));
        std::vector<RegistryValue> values;
        std::vector<wchar_t> name(maxName + 1);
        std::vector<wchar_t> data(maxData / sizeof(wchar_t) + 1);
        for (DWORD i = 0;;) {
            DWORD nameLen = static_cast<DWORD>(name.size());
            DWORD dataLen = static_cast<DWORD>(data.size() * sizeof(wchar_t));
            DWORD type = REG_NONE;
            r = RegEnumValueW(key_.get(), i, name.data(), &nameLen, nullptr, &type,
                              reinterpret_cast<BYTE*>(data.data()), &dataLen);
            if (r == ERROR_NO_MORE_ITEMS) return values;
            if (r == ERROR_MORE_DATA) {
                // A value written since the sizes were asked: grow and ask again.
                name.resize(std::max<std::size_t>(name.size() * 2, 16384));
                data.resize(std::max<std::size_t>(data.size() * 2, dataLen / sizeof(wchar_t) + 1));
                continue;
            }
            if (r != ERROR_SUCCESS) return fail(systemError("RegEnumValueW", name_, static_cast<std::uint32_t>(r)));
            ++i;
            if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
            // As in textValue: only the whole units reported, up to a NUL.
            std::wstring_view text(data.data(), dataLen / sizeof(wchar_t));
            text = text.substr(0, text.find(L'\0'));
            values.push_back({narrow(std::wstring_view(name.data(), nameLen)), narrow(text)});
        }
    }

    Result<std::vector<std::string>> valueNames() override {
        DWORD count = 0, maxName = 0;
        LSTATUS r = RegQueryInfoKeyW(key_.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                                     &maxName, nullptr, nullptr, nullptr);
        if (r != ERROR_SUCCESS) return fail(systemError("RegQueryInfoKeyW", name_, static_cast<std::uint32_t>(r)));
        std::vector<std::string> names;
        std::vector<wchar_t> name(maxName + 1);
        for (DWORD i = 0;;) {
            DWORD nameLen = static_cast<DWORD>(name.size());
            r = RegEnumValueW(key_.get(), i, name.data(), &nameLen, nullptr, nullptr, nullptr, nullptr);
            if (r == ERROR_NO_MORE_ITEMS) return names;
            if (r == ERROR_MORE_DATA) {
                name.resize(std::max<std::size_t>(name.size() * 2, 16384));
                continue;
            }
            if (r != ERROR_SUCCESS) return fail(systemError("RegEnumValueW", name_, static_cast<std::uint32_t>(r)));
            ++i;
            names.push_back(narrow(std::wstring_view(name.data(), nameLen)));
        }
    }

private:
    UniqueKey key_;
    std::string name_;  // for error texts
};

class win32Registry final : public RegistryBackend {
public:
    std::unique_ptr<RegistryKey> open(Hive hive, const std::string& path, KeyAccess access) override {
        UniqueKey k;
        const LSTATUS r = RegOpenKeyExW(hiveKey(hive), wide(path).c_str(), 0, accessMask(access), k.out());
        if (r != ERROR_SUCCESS) return nullptr;
        return std::make_unique<win32Key>(std::move(k), rootPrefix(hive) + "\\" + path);
    }

    Result<std::unique_ptr<RegistryKey>> openExisting(Hive hive, const std::string& path, KeyAccess access) override {
        UniqueKey k;
        const LSTATUS r = RegOpenKeyExW(hiveKey(hive), wide(path).c_str(), 0, accessMask(access), k.out());
        if (r == ERROR_FILE_NOT_FOUND) return std::unique_ptr<RegistryKey>();
        const std::string shown = rootPrefix(hive) + "\\" + path;
        if (r != ERROR_SUCCESS) return fail(systemError("RegOpenKeyExW", shown, static_cast<std::uint32_t>(r)));
        return std::unique_ptr<RegistryKey>(std::make_unique<win32Key>(std::move(k), shown));
    }

    bool isLink(Hive hive, const std::string& path) override {
        UniqueKey k;
        const LSTATUS r = RegOpenKeyExW(hiveKey(hive), wide(path).c_str(), REG_OPTION_OPEN_LINK,
                                        KEY_QUERY_VALUE | KEY_WOW64_64KEY, k.out());
        return r == ERROR_SUCCESS && valueType(k.get(), L"SymbolicLinkValue") == REG_LINK;
    }

    Status deleteKey(Hive hive, const std::string& path) override {
        const LSTATUS r = RegDeleteKeyW(hiveKey(hive), wide(path).c_str());
        if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) {
            return fail(systemError("RegDeleteKeyW", rootPrefix(hive) + "\\" + path, static_cast<std::uint32_t>(r)));
        }
        return {};
    }

    Status deleteValue(Hive hive, const std::string& path, const std::string& name) override {
        const std::string shown = rootPrefix(hive) + "\\" + path;
        UniqueKey k;
        LSTATUS r = RegOpenKeyExW(hiveKey(hive), wide(path).c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, k.out());
        if (r == ERROR_FILE_NOT_FOUND) return {};
        if (r != ERROR_SUCCESS) return fail(systemError("RegOpenKeyExW", shown, static_cast<std::uint32_t>(r)));
        r = RegDeleteValueW(k.get(), wide(name).c_str());
        if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) {
            return fail(systemError("RegDeleteValueW", shown + "\\" + name, static_cast<std::uint32_t>(r)));
        }
        return {};
    }

    Status loadHive(const std::string& name, const std::string& file) override {
        HivePrivileges privileges(token_);
        if (Status s = privileges.enable(); !s) return s;
        const LSTATUS r = RegLoadKeyW(HKEY_USERS, wide(name).c_str(), wide(file).c_str());
        if (r == ERROR_SUCCESS) return {};
        // Wine refuses a damaged file and still leaves an empty hive under
        // the name; a name already in use is someone else's to unload.
        if (r != ERROR_ALREADY_EXISTS) RegUnLoadKeyW(HKEY_USERS, wide(name).c_str());
        return fail(systemError("RegLoadKeyW", file, static_cast<std::uint32_t>(r)));
    }

    Status unloadHive(const std::string& name) override {
        HivePrivileges privileges(token_);
        if (Status s = privileges.enable(); !s) return s;
        const LSTATUS r = RegUnLoadKeyW(HKEY_USERS, wide(name).c_str());
        if (r != ERROR_SUCCESS) {
            return fail(systemError("RegUnLoadKeyW", "HKU\\" + name, static_cast<std::uint32_t>(r)));
        }
        return {};
    }

private:
    UniqueHandle token_;  // opened at the first hive call
};

}  // namespace

std::unique_ptr<RegistryBackend> openRegistry() { return std::make_unique<win32Registry>(); }
