// The yardstick of the autostart benchmark under Wine: the least the search
// must do. Every file below the all-users and the user's Start Menu read
// whole, and every value of the Run and RunOnce keys of HKLM (both views)
// and HKCU read. Prints how many shortcuts and values it read.
//   bare_autostart.exe
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

long files = 0;

void readTree(const std::wstring& dir) {
    WIN32_FIND_DATAW d;
    HANDLE find = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = d.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = dir + L"\\" + name;
        if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            readTree(path);
            continue;
        }
        HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) continue;
        char buf[4096];
        DWORD got = 0;
        while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) {
        }
        CloseHandle(f);
        ++files;
    } while (FindNextFileW(find, &d));
    FindClose(find);
}

}  // namespace

int wmain() {
    wchar_t appData[MAX_PATH], programData[MAX_PATH];
    GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
    GetEnvironmentVariableW(L"PROGRAMDATA", programData, MAX_PATH);
    readTree(std::wstring(programData) + L"\\Microsoft\\Windows\\Start Menu");
    readTree(std::wstring(appData) + L"\\Microsoft\\Windows\\Start Menu");
    long values = 0;
    const wchar_t* keys[] = {L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                             L"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run",
                             L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                             L"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce"};
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        for (const wchar_t* path : keys) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(hive, path, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) continue;
            for (DWORD i = 0;; ++i) {
                wchar_t name[16384];
                BYTE data[8192];
                DWORD nameLen = 16384, dataLen = sizeof data, type = 0;
                if (RegEnumValueW(key, i, name, &nameLen, nullptr, &type, data, &dataLen) != ERROR_SUCCESS) break;
                ++values;
            }
            RegCloseKey(key);
        }
    }
    std::printf("atalhos lidos: %ld\nvalores lidos: %ld\n", files, values);
    return 0;
}
