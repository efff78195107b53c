// The process-wide services of the platform: environment, clock, console,
// the machine's and the user's names, the program's own path, sleeping, system error texts, the token's rights
// and the 32-bit file-system redirection.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

// Empty when the variable is unset or empty.
std::string getEnv(const std::string& name);
void setEnv(const std::string& name, const std::string& value);
void unsetEnv(const std::string& name);

struct LocalTime {
    int year, month, day, hour, minute, second;
};
LocalTime localNow();
// The local time with its distance from UTC (minutes east of it), read as
// one instant.
struct ZonedTime {
    LocalTime local;
    int utcOffsetMinutes;
};
ZonedTime zonedNow();

// The computer's name (NetBIOS on Windows, the host name on POSIX) and the
// account the process runs as; empty when the system does not say.
std::string machineName();
std::string userName();

// The process's own standard output and error. On a Windows console the text
// is shown as Unicode; on a pipe or file the UTF-8 bytes pass unchanged.
void writeStdout(std::string_view text);
void writeStderr(std::string_view text);
// Standard error is a console (a terminal on POSIX), not a pipe or a file.
bool stderrIsConsole();

// Full path of the running executable.
[[nodiscard]] Result<std::string> executablePath();

// The path made absolute against the current folder (on Windows also a
// drive-relative C:x or a rooted \x); an absolute path comes back as given.
[[nodiscard]] Result<std::string> absolutePath(const std::string& path);

// The user's temporary folder: GetTempPath2W (or GetTempPathW) without its
// trailing backslash unless it is a drive root; TMPDIR or /tmp on POSIX.
std::string tempDir();

void sleepFor(std::chrono::milliseconds d);

// The system's text for an error code (GetLastError or errno value).
std::string systemErrorText(std::uint32_t code);
// An error reading "op path: reason" carrying the code, as a failed call on a
// path reports it; op alone when path is empty.
[[nodiscard]] Error systemError(std::string_view op, std::string_view path, std::uint32_t code);
// The same for the calling thread's last error (GetLastError / errno).
[[nodiscard]] Error lastSystemError(std::string_view op, std::string_view path = {});

// The 32-bit file-system redirection, off while this object lives: a 32-bit
// build must see the real System32. Nothing happens where there is no such
// redirection or it cannot be turned off.
class RedirectionOff {
public:
    RedirectionOff();
    RedirectionOff(const RedirectionOff&) = delete;
    RedirectionOff& operator=(const RedirectionOff&) = delete;
    ~RedirectionOff();

private:
    void* previous_ = nullptr;
    bool off_ = false;
};

// Later DLL loads (a system DLL loading another by name) search the system
// folder only, never the program's own folder, which may be one that users
// can write; nothing where the system has no such search.
void restrictDllSearch();

// The process runs with administrator rights (an elevated token; root on POSIX).
bool isAdmin();
// The SID of the account the process runs as ("S-1-5-21-..."); empty where
// there are no SIDs or it cannot be read.
std::string currentUserSid();
