// The yardstick of the process benchmark under Wine, where tasklist is a stub
// that prints nothing: the least a 64-bit Windows program must do to list
// every process with its command line. One toolhelp snapshot, then for each
// process OpenProcess, NtQueryInformationProcess for its PEB and three
// ReadProcessMemory calls (parameters pointer, command line's length and
// address, the text). Prints "pid ppid image command line" lines in UTF-8.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>

namespace {

using QueryFn = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

template <class T>
bool readRemote(HANDLE process, ULONG_PTR address, T& out) {
    SIZE_T n = 0;
    return ReadProcessMemory(process, reinterpret_cast<const void*>(address), &out, sizeof out, &n) && n == sizeof out;
}

std::wstring commandLine(QueryFn query, DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) return {};
    std::wstring text;
    ULONG_PTR basic[6] = {};  // PROCESS_BASIC_INFORMATION: the PEB is the second field
    ULONG_PTR params = 0;
    struct {
        USHORT length, maximum;
        ULONG pad;
        ULONG_PTR buffer;
    } line{};
    if (query(process, 0, basic, sizeof basic, nullptr) == 0 && readRemote(process, basic[1] + 0x20, params) &&
        readRemote(process, params + 0x70, line) && line.length > 0) {
        text.resize(line.length / 2);
        SIZE_T n = 0;
        if (!ReadProcessMemory(process, reinterpret_cast<const void*>(line.buffer), text.data(), line.length, &n)) {
            text.clear();
        }
    }
    CloseHandle(process);
    return text;
}

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

}  // namespace

int wmain() {
    const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (!query || snapshot == INVALID_HANDLE_VALUE) return 1;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    std::string out;
    for (BOOL ok = Process32FirstW(snapshot, &e); ok; ok = Process32NextW(snapshot, &e)) {
        out += std::to_string(e.th32ProcessID) + ' ' + std::to_string(e.th32ParentProcessID) + ' ' +
               utf8(e.szExeFile) + ' ' + utf8(commandLine(query, e.th32ProcessID)) + '\n';
    }
    CloseHandle(snapshot);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
