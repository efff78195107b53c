// The yardstick of the registry benchmark under Wine: the least the scan
// must do. In HKLM and HKCU, each uninstall key of both views listed, each
// entry opened and its DisplayName and InstallLocation read; the signer's
// software keys opened below both software roots; the maker's key listed.
// Prints the number of entries read and of keys found.
//   bare_registry.exe
#include <windows.h>

#include <cstdio>
#include <initializer_list>

namespace {

const wchar_t* const uninstallViews[] = {
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    L"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};
const wchar_t* const softwareKeys[] = {
    L"Software\\Corvimbra Tavrek", L"Software\\CorvimbraTavrek",
    L"Software\\WOW6432Node\\Corvimbra Tavrek", L"Software\\WOW6432Node\\CorvimbraTavrek",
};
const wchar_t* const makerKeys[] = {L"Software\\Tavrek", L"Software\\WOW6432Node\\Tavrek"};

}  // namespace

int wmain() {
    long entries = 0, found = 0;
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        for (const wchar_t* view : uninstallViews) {
            HKEY list = nullptr;
            if (RegOpenKeyExW(hive, view, 0, KEY_ENUMERATE_SUB_KEYS | KEY_WOW64_64KEY, &list) != ERROR_SUCCESS) continue;
            for (DWORD i = 0;; ++i) {
                wchar_t name[256];
                DWORD len = 256;
                if (RegEnumKeyExW(list, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
                HKEY entry = nullptr;
                if (RegOpenKeyExW(list, name, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &entry) != ERROR_SUCCESS) continue;
                wchar_t displayName[MAX_PATH], installLocation[MAX_PATH];
                DWORD type = 0, size = sizeof displayName;
                RegQueryValueExW(entry, L"DisplayName", nullptr, &type, reinterpret_cast<BYTE*>(displayName), &size);
                size = sizeof installLocation;
                RegQueryValueExW(entry, L"InstallLocation", nullptr, &type, reinterpret_cast<BYTE*>(installLocation),
                                 &size);
                RegCloseKey(entry);
                ++entries;
            }
            RegCloseKey(list);
        }
        for (const wchar_t* path : softwareKeys) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(hive, path, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) continue;
            RegCloseKey(key);
            ++found;
        }
        for (const wchar_t* path : makerKeys) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(hive, path, 0, KEY_ENUMERATE_SUB_KEYS | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) continue;
            for (DWORD i = 0;; ++i) {
                wchar_t name[256];
                DWORD len = 256;
                if (RegEnumKeyExW(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
                ++found;
            }
            RegCloseKey(key);
        }
    }
    std::printf("entradas lidas: %ld\nchaves achadas: %ld\n", entries, found);
    return 0;
}
