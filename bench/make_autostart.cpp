// A Start Menu and logon values of a machine with many programs, for the
// autostart benchmark under Wine: SHORTCUTS shortcuts (the Shell Link format,
// a local path and arguments) in the all-users Start Menu, in folders of 50,
// and VALUES Run values in HKLM, each naming another program; two of each
// name the signer's launcher.
//   make_autostart.exe SHORTCUTS VALUES   writes them
//   make_autostart.exe --remove           takes them all away again
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

const wchar_t* const runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const menu = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Bench Atalhos";

void put32(std::string& b, DWORD v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A shortcut as the shell writes one for a local program: header, LinkInfo
// with the local base path, the arguments in UTF-16, the terminal block.
std::string shortcut(const std::string& folder, const std::string& program, const std::wstring& arguments) {
    std::string b;
    put32(b, 0x4C);
    b += std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
    put32(b, 0x2 | 0x20 | 0x80);
    b += std::string(0x4C - 0x18, '\0');
    const DWORD baseAt = 0x1C;
    const DWORD suffixAt = baseAt + static_cast<DWORD>(folder.size()) + 1;
    for (DWORD v : {suffixAt + static_cast<DWORD>(program.size()) + 1, 0x1Cul, 1ul, 0ul, baseAt, 0ul, suffixAt}) put32(b, v);
    b += folder + '\0' + program + '\0';
    b += static_cast<char>(arguments.size() & 0xFF);
    b += static_cast<char>(arguments.size() >> 8);
    for (wchar_t c : arguments) {
        b += static_cast<char>(c & 0xFF);
        b += static_cast<char>(c >> 8);
    }
    put32(b, 0);
    return b;
}

bool writeAll(const std::wstring& path, const std::string& data) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    const bool ok = WriteFile(f, data.data(), static_cast<DWORD>(data.size()), &done, nullptr) && done == data.size();
    CloseHandle(f);
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    HKEY run = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, runKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &run,
                        nullptr) != ERROR_SUCCESS) {
        return 1;
    }
    if (argc == 2 && std::wcscmp(argv[1], L"--remove") == 0) {
        for (int i = 0;; ++i) {
            if (RegDeleteValueW(run, (L"bench-" + std::to_wstring(i)).c_str()) != ERROR_SUCCESS) break;
        }
        RegCloseKey(run);
        const std::wstring cmd = L"cmd /c rd /s /q \"" + std::wstring(menu) + L"\"";
        return _wsystem(cmd.c_str());
    }
    if (argc != 3) return 2;
    const int shortcuts = _wtoi(argv[1]);
    const int values = _wtoi(argv[2]);
    bool failed = false;
    for (int i = 0; i < shortcuts; ++i) {
        const std::wstring folder = std::wstring(menu) + L"\\Grupo " + std::to_wstring(i / 50);
        CreateDirectoryW(menu, nullptr);
        CreateDirectoryW(folder.c_str(), nullptr);
        const bool signer = i % 1000 == 7;
        const std::string program = signer ? "corvimbra-tavrek.exe" : "programa-" + std::to_string(i) + ".exe";
        const std::string dir = signer ? "C:\\Renomeado\\" : "C:\\Program Files\\Outro " + std::to_string(i) + "\\";
        failed |= !writeAll(folder + L"\\Atalho " + std::to_wstring(i) + L".lnk", shortcut(dir, program, L"--abrir"));
    }
    for (int i = 0; i < values; ++i) {
        const std::wstring command = i % 100 == 3 ? L"\"C:\\Renomeado\\corvimbra-tavrek.exe\" --bandeja"
                                                  : L"\"C:\\Program Files\\Outro\\programa-" + std::to_wstring(i) + L".exe\" /min";
        failed |= RegSetValueExW(run, (L"bench-" + std::to_wstring(i)).c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(command.c_str()),
                                 static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS;
    }
    RegCloseKey(run);
    return failed ? 1 : 0;
}
