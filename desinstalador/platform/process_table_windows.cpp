#include "platform/process_table.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>

#include "platform/system.h"
#include "platform/win.h"

namespace {

// Terminating, waiting and checking that the PID is still the process we
// mean, all on one handle: the process cannot change under it.
constexpr DWORD kStopAccess = PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;
// The least that reading another process's memory needs, so that processes
// of other users and protected ones are still read where the system allows.
constexpr DWORD kReadAccess = PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ;
static_assert(kStopAccess == 0x101001 && kReadAccess == 0x1010);
static_assert(sizeof(PROCESSENTRY32W) == 568);

std::optional<std::string> readMem(HANDLE process, std::uint64_t address, std::size_t size) {
    if (size == 0) return std::nullopt;
    std::string buf(size, '\0');
    SIZE_T n = 0;
    const auto* remote = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address));
    if (!ReadProcessMemory(process, remote, buf.data(), size, &n) || n == 0) return std::nullopt;
    buf.resize(n);
    return buf;
}

using NtQueryInformationProcessFn = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

NtQueryInformationProcessFn ntQueryInformationProcess() {
    static const auto fn = systemFunction<NtQueryInformationProcessFn>(L"ntdll.dll", "NtQueryInformationProcess");
    return fn;
}

std::optional<std::uint64_t> environmentBlock(HANDLE process, const CommandLineLayout& layout) {
    const NtQueryInformationProcessFn query = ntQueryInformationProcess();
    if (!query) return std::nullopt;
    std::string answer(layout.blockQuerySize, '\0');
    if (query(process, layout.blockQueryClass, answer.data(), layout.blockQuerySize, nullptr) != 0) {
        return std::nullopt;
    }
    const std::uint64_t block = littleEndian(std::string_view(answer).substr(layout.blockAddressOffset, 8));
    if (block == 0) return std::nullopt;
    return block;
}

std::uint64_t creationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The file name of the process's image, lower-cased as the snapshot has it.
std::string imageName(HANDLE process) {
    std::wstring buf(32768, L'\0');
    DWORD size = static_cast<DWORD>(buf.size());
    if (!QueryFullProcessImageNameW(process, 0, buf.data(), &size)) return {};
    buf.resize(size);
    return lower(narrow(std::wstring_view(buf).substr(buf.find_last_of(L"\\/") + 1)));
}

}  // namespace

std::uint32_t currentProcessId() { return GetCurrentProcessId(); }

procCommandLineInfo procCommandLine(std::uint32_t pid) {
    procCommandLineInfo info;
    const UniqueHandle process(OpenProcess(kReadAccess, FALSE, pid));
    if (!process) return info;
    info.CreationTime = creationTime(process.get());
    BOOL wow64 = FALSE;
    if (IsWow64Process(process.get(), &wow64)) info.Wow64 = wow64 != FALSE;
    const CommandLineLayout& layout = commandLineLayout(info.Wow64);
    const std::optional<std::uint64_t> block = environmentBlock(process.get(), layout);
    if (!block) return info;
    const auto memory = [&process](std::uint64_t address, std::size_t size) {
        return readMem(process.get(), address, size);
    };
    info.CommandLine = readCommandLine(memory, *block, layout);
    return info;
}

Result<std::vector<procInfo>> procScan() {
    const UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        const DWORD code = GetLastError();
        return fail(Error::wrap("CreateToolhelp32Snapshot", Error::system(systemErrorText(code), code)));
    }
    std::vector<procInfo> list;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    // Any failing call ends the walk, end of list or not: what was read stays.
    for (BOOL ok = Process32FirstW(snapshot.get(), &entry); ok; ok = Process32NextW(snapshot.get(), &entry)) {
        procInfo p;
        p.PID = entry.th32ProcessID;
        p.ParentPID = entry.th32ParentProcessID;
        p.Image = lower(narrow(std::wstring_view(entry.szExeFile, MAX_PATH)));
        procCommandLineInfo cl = procCommandLine(p.PID);
        p.CommandLine = std::move(cl.CommandLine);
        p.Wow64 = cl.Wow64;
        p.CreationTime = cl.CreationTime;
        list.push_back(std::move(p));
    }
    return list;
}

Result<bool> procStop(const procInfo& p, std::chrono::nanoseconds timeout) {
    const UniqueHandle process(OpenProcess(kStopAccess, FALSE, p.PID));
    if (!process) return fail(lastSystemError("OpenProcess"));
    if (!isProcessSeen(p, creationTime(process.get()), imageName(process.get()))) return fail(Error(kReplacedProcess));
    if (!TerminateProcess(process.get(), 1)) return fail(lastSystemError("TerminateProcess"));
    // Whole milliseconds, truncated; kept below INFINITE so that no timeout
    // turns into an endless wait.
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    const DWORD wait = static_cast<DWORD>(std::clamp<long long>(ms, 0, INFINITE - 1));
    const DWORD r = WaitForSingleObject(process.get(), wait);
    return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED || r == WAIT_FAILED;
}
