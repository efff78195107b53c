#include "platform/system.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pwd.h>
#include <system_error>
#include <unistd.h>


std::string getEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? std::string(v) : std::string();
}

void setEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void unsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

LocalTime localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

ZonedTime zonedNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec},
            static_cast<int>(tm.tm_gmtoff / 60)};
}

std::string machineName() {
    char buf[256] = {};
    return ::gethostname(buf, sizeof buf - 1) == 0 ? std::string(buf) : std::string();
}

std::string userName() {
    passwd entry{};
    passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(::geteuid(), &entry, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
    return getEnv("USER");
}

namespace {

void writeFd(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

void writeStdout(std::string_view text) { writeFd(STDOUT_FILENO, text); }
void writeStderr(std::string_view text) { writeFd(STDERR_FILENO, text); }
bool stderrIsConsole() { return ::isatty(STDERR_FILENO) == 1; }

Result<std::string> executablePath() {
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return fail(lastSystemError("readlink", "/proc/self/exe"));
    buf.resize(static_cast<size_t>(n));
    return buf;
}

Result<std::string> absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::string cwd(PATH_MAX, '\0');
    if (!::getcwd(cwd.data(), cwd.size())) return fail(lastSystemError("getcwd"));
    cwd.resize(std::strlen(cwd.c_str()));
    return cwd == "/" ? cwd + path : cwd + "/" + path;
}

std::string tempDir() {
    const std::string dir = getEnv("TMPDIR");
    return dir.empty() ? "/tmp" : dir;
}

std::string systemErrorText(std::uint32_t code) { return std::generic_category().message(static_cast<int>(code)); }

Error lastSystemError(std::string_view op, std::string_view path) { return systemError(op, path, errno); }

bool isAdmin() { return ::geteuid() == 0; }

std::string currentUserSid() { return {}; }

// There is no file-system redirection to turn off here.
RedirectionOff::RedirectionOff() = default;
RedirectionOff::~RedirectionOff() = default;
