// The users of the --all-users benchmark under Wine: for each profile folder
// named (already made, with its AppData, Start Menu and desktop), a
// ProfileList entry under a SID of its own and an NTUSER.DAT holding the
// signer's software key, as a user who is not logged on leaves it.
//   make_profiles.exe FIRST C:\folder ...    SIDs ...-FIRST, ...-FIRST+1, ...
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <initializer_list>
#include <string>

namespace {

bool enablePrivileges() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    bool ok = true;
    for (const wchar_t* name : {SE_BACKUP_NAME, SE_RESTORE_NAME}) {
        TOKEN_PRIVILEGES tp{};
        tp.PrivilegeCount = 1;
        tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        ok = ok && LookupPrivilegeValueW(nullptr, name, &tp.Privileges[0].Luid) &&
             AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
    }
    CloseHandle(token);
    return ok;
}

// RegSaveKeyW writes the format that Wine loads; one file serves every user.
bool saveTemplate(const std::wstring& file) {
    const wchar_t* source = L"Software\\desinstalador-bench-hive";
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\desinstalador-bench-hive\\Software\\Corvimbra Tavrek", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\desinstalador-bench-hive\\Software\\Outro", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegCloseKey(key);
    DeleteFileW(file.c_str());
    bool ok = RegOpenKeyExW(HKEY_CURRENT_USER, source, 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (ok) {
        ok = RegSaveKeyW(key, file.c_str(), nullptr) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, source);
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3 || !enablePrivileges()) return 2;
    const long first = std::wcstol(argv[1], nullptr, 10);
    const std::wstring hive = std::wstring(argv[2]) + L"\\NTUSER.DAT";
    if (!saveTemplate(hive)) return 1;
    for (int i = 2; i < argc; ++i) {
        const std::wstring folder = argv[i];
        if (i > 2 && !CopyFileW(hive.c_str(), (folder + L"\\NTUSER.DAT").c_str(), FALSE)) return 1;
        const std::wstring sid = L"S-1-5-21-1000-2000-3000-" + std::to_wstring(first + i - 2);
        const std::wstring path = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid;
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                            &key, nullptr) != ERROR_SUCCESS) {
            return 1;
        }
        const LSTATUS r = RegSetValueExW(key, L"ProfileImagePath", 0, REG_EXPAND_SZ,
                                         reinterpret_cast<const BYTE*>(folder.c_str()),
                                         static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        if (r != ERROR_SUCCESS) return 1;
    }
    std::printf("%d\n", argc - 2);
    return 0;
}
