#include "platform/registry.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "platform/system.h"
#include "platform/win.h"

#include <winternl.h>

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

// A key opened with REG_OPTION_OPEN_LINK is the link itself, which holds
// its target in this value.
bool isLinkKey(HKEY key) { return valueType(key, L"SymbolicLinkValue") == REG_LINK; }

// A key's or a value's name (`what`) holding a NUL.
Error nulInName(const std::string& shown, const char* what = "chave") {
    return Error::system(std::string("nome de ") + what + " com caractere nulo: " + shown, ERROR_INVALID_NAME)
        .keyedAs("nulInName");
}

// ntdll's calls that act on an open key or take a counted name, looked up at
// run time: ntdll is in every process, its import library is not in every
// toolchain. A value's name may hold a NUL, which every Win32 call would
// read as its end, naming another value.
struct NtRegistry {
    using DeleteKeyFn = NTSTATUS(NTAPI*)(HANDLE);
    using DeleteValueFn = NTSTATUS(NTAPI*)(HANDLE, PUNICODE_STRING);
    using EnumerateValueFn = NTSTATUS(NTAPI*)(HANDLE, ULONG, ULONG, PVOID, ULONG, PULONG);
    using StatusToDosFn = ULONG(NTAPI*)(NTSTATUS);
    DeleteKeyFn deleteKey = nullptr;
    DeleteValueFn deleteValue = nullptr;
    EnumerateValueFn enumerateValue = nullptr;
    StatusToDosFn toDos = nullptr;
};

const NtRegistry& ntRegistry() {
    static const NtRegistry n{
        systemFunction<NtRegistry::DeleteKeyFn>(L"ntdll.dll", "NtDeleteKey"),
        systemFunction<NtRegistry::DeleteValueFn>(L"ntdll.dll", "NtDeleteValueKey"),
        systemFunction<NtRegistry::EnumerateValueFn>(L"ntdll.dll", "NtEnumerateValueKey"),
        systemFunction<NtRegistry::StatusToDosFn>(L"ntdll.dll", "RtlNtStatusToDosError"),
    };
    return n;
}

Error missingNtCall(const char* call, const std::string& shown) {
    return systemError(call, shown, ERROR_PROC_NOT_FOUND);
}

// `path` below `root`, opened one component at a time relative to the one
// before, each with REG_OPTION_OPEN_LINK and refused when it is a link; the
// last for `access` too. Empty when something on the way is missing.
Result<UniqueKey> openNoLink(HKEY root, std::string_view path, REGSAM access, const std::string& shown) {
    if (path.find('\0') != std::string_view::npos) return fail(nulInName(shown));
    UniqueKey key;
    std::size_t start = 0;
    do {
        const std::size_t end = std::min(path.find('\\', start), path.size());
        UniqueKey next;
        const REGSAM mask = (end == path.size() ? access : 0) | KEY_QUERY_VALUE | KEY_WOW64_64KEY;
        const LSTATUS r = RegOpenKeyExW(key ? key.get() : root, wide(path.substr(start, end - start)).c_str(),
                                        REG_OPTION_OPEN_LINK, mask, next.out());
        if (r == ERROR_FILE_NOT_FOUND) return UniqueKey();
        if (r != ERROR_SUCCESS) return fail(systemError("RegOpenKeyExW", shown, static_cast<std::uint32_t>(r)));
        if (isLinkKey(next.get())) return fail(errPathChanged(shown));
        key = std::move(next);
        start = end + 1;
    } while (start <= path.size());
    return key;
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
                return fail(nulInName(name_));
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
        std::vector<RegistryValue> values;
        Status listed = eachValue([&](std::wstring_view name, ULONG type, std::wstring_view data) {
            if (type != REG_SZ && type != REG_EXPAND_SZ) return;
            // As in textValue: only the whole units stored, up to a NUL.
            values.push_back({narrow(name), narrow(data.substr(0, data.find(L'\0')))});
        });
        if (!listed) return fail(listed.error());
        return values;
    }

    Result<std::vector<std::string>> valueNames() override {
        std::vector<std::string> names;
        Status listed = eachValue([&](std::wstring_view name, ULONG, std::wstring_view) {
            names.push_back(narrow(name));
        });
        if (!listed) return fail(listed.error());
        return names;
    }

    Result<std::unique_ptr<RegistryKey>> openChild(const std::string& name, KeyAccess access) override {
        const std::string shown = name_ + "\\" + name;
        if (name.find('\0') != std::string::npos) return fail(nulInName(shown));
        UniqueKey k;
        const LSTATUS r = RegOpenKeyExW(key_.get(), wide(name).c_str(), REG_OPTION_OPEN_LINK,
                                        accessMask(access) | KEY_QUERY_VALUE | DELETE, k.out());
        if (r == ERROR_FILE_NOT_FOUND) return std::unique_ptr<RegistryKey>();
        if (r != ERROR_SUCCESS) return fail(systemError("RegOpenKeyExW", shown, static_cast<std::uint32_t>(r)));
        return std::unique_ptr<RegistryKey>(std::make_unique<win32Key>(std::move(k), shown));
    }

    bool isLink() override { return isLinkKey(key_.get()); }

    // By this handle, not by name: what was opened and checked is what goes.
    Status deleteKey() override {
        const NtRegistry& nt = ntRegistry();
        if (!nt.deleteKey || !nt.toDos) return fail(missingNtCall("NtDeleteKey", name_));
        const NTSTATUS st = nt.deleteKey(key_.get());
        if (st < 0) return fail(systemError("NtDeleteKey", name_, nt.toDos(st)));
        return {};
    }

private:
    // Each value in the order listed, by the native call that gives each
    // name with its stored length, a NUL inside included: that name, cut,
    // would be another value's. Wine lists such a name cut at its NUL (and
    // finds either value by either name): a name listed twice fails the
    // listing, as a key name with a NUL does.
    template <class Take>
    [[nodiscard]] Status eachValue(Take take) {
        const NtRegistry& nt = ntRegistry();
        if (!nt.enumerateValue || !nt.toDos) return fail(missingNtCall("NtEnumerateValueKey", name_));
        constexpr ULONG kFull = 1;  // KeyValueFullInformation
        constexpr NTSTATUS kNoMoreEntries = static_cast<NTSTATUS>(0x8000001A);
        constexpr NTSTATUS kOverflow = static_cast<NTSTATUS>(0x80000005);
        constexpr NTSTATUS kTooSmall = static_cast<NTSTATUS>(0xC0000023);
        std::vector<ULONG> buf(1024);
        std::set<std::string> seen;  // names without case, as the registry compares them
        for (ULONG i = 0;;) {
            ULONG got = 0;
            const NTSTATUS st = nt.enumerateValue(key_.get(), i, kFull, buf.data(),
                                                  static_cast<ULONG>(buf.size() * sizeof(ULONG)), &got);
            if (st == kNoMoreEntries) return {};
            if (st == kOverflow || st == kTooSmall) {
                // A value written since: grow and ask again.
                buf.resize(std::max<std::size_t>(buf.size() * 2, got / sizeof(ULONG) + 1));
                continue;
            }
            if (st < 0) return fail(systemError("NtEnumerateValueKey", name_, nt.toDos(st)));
            ++i;
            // TitleIndex, Type, DataOffset, DataLength, NameLength, Name.
            const auto* bytes = reinterpret_cast<const BYTE*>(buf.data());
            const std::wstring_view name(reinterpret_cast<const wchar_t*>(bytes + 5 * sizeof(ULONG)),
                                         buf[4] / sizeof(wchar_t));
            if (!seen.insert(lower(narrow(name))).second) {
                return fail(nulInName(name_, "valor"));
            }
            const std::wstring_view data(reinterpret_cast<const wchar_t*>(bytes + buf[2]), buf[3] / sizeof(wchar_t));
            take(name, buf[1], data);
        }
    }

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
        const std::string shown = rootPrefix(hive) + "\\" + path;
        Result<UniqueKey> k = openNoLink(hiveKey(hive), path, accessMask(access), shown);
        if (!k) return fail(k.error());
        if (!*k) return std::unique_ptr<RegistryKey>();
        return std::unique_ptr<RegistryKey>(std::make_unique<win32Key>(std::move(*k), shown));
    }

    Status deleteValue(Hive hive, const std::string& path, const std::string& name) override {
        const std::string shown = rootPrefix(hive) + "\\" + path;
        Result<UniqueKey> k = openNoLink(hiveKey(hive), path, KEY_SET_VALUE, shown);
        if (!k) return fail(k.error());
        if (!*k) return {};
        const NtRegistry& nt = ntRegistry();
        if (!nt.deleteValue || !nt.toDos) return fail(missingNtCall("NtDeleteValueKey", shown + "\\" + name));
        std::wstring counted = wide(name);
        if (counted.size() > 32767) {
            return fail(systemError("NtDeleteValueKey", shown + "\\" + name, ERROR_INVALID_NAME));
        }
        const auto bytes = static_cast<USHORT>(counted.size() * sizeof(wchar_t));
        UNICODE_STRING n{bytes, bytes, counted.data()};
        constexpr NTSTATUS kNotFound = static_cast<NTSTATUS>(0xC0000034);  // STATUS_OBJECT_NAME_NOT_FOUND
        const NTSTATUS st = nt.deleteValue(k->get(), &n);
        if (st < 0 && st != kNotFound) return fail(systemError("NtDeleteValueKey", shown + "\\" + name, nt.toDos(st)));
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
