// The crowd of the process benchmark under Wine: Windows processes that only
// sleep, so the snapshot has many command lines to read.
//   idle.exe --for=S              sleeps S seconds, then ends
//   idle.exe --spawn=N --for=S    starts N sleeping copies of itself and ends
// The copies end by themselves after S seconds, so a benchmark that dies
// early leaves nothing behind for long.
#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    long spawn = 0;
    long seconds = 600;
    for (int i = 1; i < argc; ++i) {
        if (std::wcsncmp(argv[i], L"--spawn=", 8) == 0) spawn = std::wcstol(argv[i] + 8, nullptr, 10);
        if (std::wcsncmp(argv[i], L"--for=", 6) == 0) seconds = std::wcstol(argv[i] + 6, nullptr, 10);
    }
    if (spawn == 0) {
        Sleep(static_cast<DWORD>(seconds) * 1000);
        return 0;
    }
    wchar_t self[MAX_PATH];
    if (!GetModuleFileNameW(nullptr, self, MAX_PATH)) return 1;
    for (long i = 0; i < spawn; ++i) {
        // A distinct command line for each copy, as real processes have.
        std::wstring line = L"\"" + std::wstring(self) + L"\" --for=" + std::to_wstring(seconds) +
                            L" --copy=" + std::to_wstring(i);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si,
                            &pi)) {
            return 1;
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    return 0;
}
