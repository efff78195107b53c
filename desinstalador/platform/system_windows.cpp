#include "platform/system.h"

#include <ctime>
#include <mutex>
#include <vector>
#include <windows.h>

#include <sddl.h>

#include "base/paths.h"
#include "platform/win.h"

std::string getEnv(const std::string& name) {
    const std::wstring wname = wide(name);
    std::wstring buf(256, L'\0');
    for (;;) {
        SetLastError(0);
        const DWORD n = GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            return narrow(buf);
        }
        buf.resize(n);
    }
}

void setEnv(const std::string& name, const std::string& value) {
    SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
}

void unsetEnv(const std::string& name) { SetEnvironmentVariableW(wide(name).c_str(), nullptr); }

LocalTime localNow() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

ZonedTime zonedNow() {
    SYSTEMTIME utc, local;
    GetSystemTime(&utc);
    FILETIME utcFile, localFile;
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) || !SystemTimeToFileTime(&utc, &utcFile) ||
        !SystemTimeToFileTime(&local, &localFile)) {
        return {{utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond}, 0};
    }
    const auto ticks = [](const FILETIME& f) {
        return static_cast<long long>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
    };
    constexpr long long kTicksPerMinute = 60LL * 10'000'000;
    const long long diff = ticks(localFile) - ticks(utcFile);
    return {{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond},
            static_cast<int>(diff / kTicksPerMinute)};
}

std::string machineName() {
    wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(buf, &n) ? narrow(std::wstring_view(buf, n)) : std::string();
}

std::string userName() {
    // UNLEN (256) plus the terminator.
    wchar_t buf[257];
    DWORD n = 257;
    return GetUserNameW(buf, &n) && n > 0 ? narrow(std::wstring_view(buf, n - 1)) : std::string();
}

namespace {

// Whether the standard handle is a console, asked again only when the handle
// changes, not for every line: under Wine each question is a round trip to
// its server.
bool isConsole(DWORD which, HANDLE h) {
    struct Answer {
        HANDLE handle = nullptr;
        bool console = false;
    };
    static Answer out, err;
    static std::mutex m;
    const std::lock_guard lock(m);
    Answer& a = which == STD_OUTPUT_HANDLE ? out : err;
    if (a.handle != h) {
        DWORD mode = 0;
        a = {h, GetConsoleMode(h, &mode) != 0};
    }
    return a.console;
}

void writeHandle(DWORD which, std::string_view text) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || text.empty()) return;
    if (isConsole(which, h)) {
        // A console shows Unicode through WriteConsoleW whatever its code page.
        const std::wstring w = wide(text);
        DWORD written = 0;
        WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
        return;
    }
    // A pipe or a file gets the UTF-8 bytes unchanged.
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0) return;
        text.remove_prefix(written);
    }
}

}  // namespace

void writeStdout(std::string_view text) { writeHandle(STD_OUTPUT_HANDLE, text); }
void writeStderr(std::string_view text) { writeHandle(STD_ERROR_HANDLE, text); }

bool stderrIsConsole() {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    return h != nullptr && h != INVALID_HANDLE_VALUE && isConsole(STD_ERROR_HANDLE, h);
}

Result<std::string> executablePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return fail(lastSystemError("GetModuleFileNameW"));
        if (n < buf.size()) {
            buf.resize(n);
            return narrow(buf);
        }
        buf.resize(buf.size() * 2);  // truncated: grow and ask again
    }
}

Result<std::string> absolutePath(const std::string& path) {
    const auto sep = [](char c) { return c == '\\' || c == '/'; };
    const bool driveAbsolute = path.size() >= 3 && path[1] == ':' && sep(path[2]);
    const bool unc = path.size() >= 2 && sep(path[0]) && sep(path[1]);
    if (driveAbsolute || unc) return path;
    const std::wstring w = wide(path);
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(w.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
        if (n == 0) return fail(lastSystemError("GetFullPathNameW", path));
        if (n < buf.size()) {
            buf.resize(n);
            return narrow(buf);
        }
        buf.resize(n);  // too small: n is the size it needs
    }
}

std::string tempDir() {
    using GetTempPath2WFn = DWORD(WINAPI*)(DWORD, LPWSTR);
    // GetTempPath2W exists from Windows 11 on (and not in Wine 8).
    static const auto getTempPath2 = systemFunction<GetTempPath2WFn>(L"kernel32.dll", "GetTempPath2W");
    wchar_t buf[MAX_PATH + 2];
    const DWORD n = getTempPath2 ? getTempPath2(MAX_PATH + 1, buf) : GetTempPathW(MAX_PATH + 1, buf);
    if (n == 0 || n > MAX_PATH + 1) return {};
    std::wstring dir(buf, n);
    const bool driveRoot = dir.size() == 3 && dir[1] == L':';
    if (!driveRoot && !dir.empty() && dir.back() == L'\\') dir.pop_back();
    return narrow(dir);
}

std::string systemErrorText(std::uint32_t code) {
    wchar_t* msg = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&msg), 0, nullptr);
    const UniqueLocalText owned(msg);
    std::string text = n ? trimSpace(narrow(std::wstring_view(msg, n))) : std::string();
    if (text.empty()) text = "erro de sistema " + std::to_string(code);
    return text;
}

Error lastSystemError(std::string_view op, std::string_view path) { return systemError(op, path, GetLastError()); }

namespace {
SRWLOCK backupPrivileges = SRWLOCK_INIT;
}  // namespace

BackupPrivilegesLock::BackupPrivilegesLock(Mode mode) : mode_(mode) {
    if (mode_ == Mode::Shared) AcquireSRWLockShared(&backupPrivileges);
    else AcquireSRWLockExclusive(&backupPrivileges);
}

BackupPrivilegesLock::~BackupPrivilegesLock() {
    if (mode_ == Mode::Shared) ReleaseSRWLockShared(&backupPrivileges);
    else ReleaseSRWLockExclusive(&backupPrivileges);
}

std::wstring longPath(std::string_view path) {
    if (startsWith(path, "\\\\?\\")) return wide(path);
    const std::string clean = cleanWindowsPath(path);
    if (clean.size() >= 3 && clean[1] == ':' && clean[2] == '\\') return L"\\\\?\\" + wide(clean);
    if (startsWith(clean, "\\\\")) return L"\\\\?\\UNC\\" + wide(clean.substr(2));
    return wide(path);
}

void restrictDllSearch() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

bool isAdmin() {
    // GetCurrentProcessToken(): a pseudo-handle, nothing to open or close.
    const HANDLE token = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
    TOKEN_ELEVATION elevation{};
    DWORD returned = 0;
    return GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &returned) &&
           returned == sizeof elevation && elevation.TokenIsElevated != 0;
}

std::string currentUserSid() {
    const HANDLE token = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));  // GetCurrentProcessToken()
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<unsigned char> buf(size);
    if (!GetTokenInformation(token, TokenUser, buf.data(), size, &size)) return {};
    UniqueLocalText text;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, text.out())) return {};
    return narrow(text.get());
}

namespace {

using DisableFn = BOOL(WINAPI*)(PVOID*);
using RevertFn = BOOL(WINAPI*)(PVOID);

}  // namespace

RedirectionOff::RedirectionOff() {
    const auto disable = systemFunction<DisableFn>(L"kernel32.dll", "Wow64DisableWow64FsRedirection");
    const auto revert = systemFunction<RevertFn>(L"kernel32.dll", "Wow64RevertWow64FsRedirection");
    off_ = disable && revert && disable(&previous_);
}

RedirectionOff::~RedirectionOff() {
    if (off_) systemFunction<RevertFn>(L"kernel32.dll", "Wow64RevertWow64FsRedirection")(previous_);
}
