// The process table of Linux, read from /proc, as a small analog of the
// Windows snapshot: the same records, SIGKILL for termination.
#include "platform/process_table.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/files.h"
#include "platform/posix.h"
#include "platform/system.h"

namespace {

// kill() reads 0 as "my process group" and -1 as "every process I may
// signal": no identifier of one process may reach it as such.
bool isSingleProcessId(std::uint32_t pid) { return pid != 0 && pid <= static_cast<std::uint32_t>(INT_MAX); }

std::optional<std::uint32_t> parsePid(const char* name) {
    std::uint32_t v = 0;
    if (!*name) return std::nullopt;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9' || v > (UINT32_MAX - 9) / 10) return std::nullopt;
        v = v * 10 + static_cast<std::uint32_t>(*c - '0');
    }
    return v;
}

struct StatLine {
    std::string comm;
    char state = '?';
    std::uint32_t parent = 0;
    std::uint64_t startTime = 0;  // field 22, clock ticks since boot
};

// "pid (comm) state ppid ...": comm may hold blanks and parentheses of its
// own, so the fields are read after the last ')'.
std::optional<StatLine> parseStat(std::string_view line) {
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    StatLine s;
    s.comm = std::string(line.substr(open + 1, close - open - 1));
    std::string_view rest = line.substr(close + 1);
    if (rest.size() < 4 || rest[0] != ' ' || rest[2] != ' ') return std::nullopt;
    s.state = rest[1];
    rest.remove_prefix(3);
    const std::optional<std::uint32_t> parent = parsePid(std::string(rest.substr(0, rest.find(' '))).c_str());
    if (!parent) return std::nullopt;
    s.parent = *parent;
    // From ppid (field 4) on to starttime (field 22).
    for (int field = 4; field < 22; ++field) {
        const size_t blank = rest.find(' ');
        if (blank == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(blank + 1);
    }
    const std::string start(rest.substr(0, rest.find(' ')));
    char* end = nullptr;
    errno = 0;
    s.startTime = std::strtoull(start.c_str(), &end, 10);
    if (start.empty() || *end != '\0' || errno != 0) return std::nullopt;
    return s;
}

std::string baseName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string executableName(const std::string& dir, const std::string& comm) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink((dir + "/exe").c_str(), target.data(), target.size());
    if (n <= 0) return comm;  // another user's process, a kernel thread
    target.resize(static_cast<size_t>(n));
    return baseName(target);
}

struct Identity {
    std::string image;
    std::uint64_t startTime = 0;
};

// What tells one process from a later one with the same PID; nothing for a
// process that has ended or cannot be read.
std::optional<Identity> identity(std::uint32_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid);
    const Result<std::string> stat = readFile(dir + "/stat");
    if (!stat) return std::nullopt;
    const std::optional<StatLine> s = parseStat(*stat);
    if (!s || s->state == 'Z' || s->state == 'X') return std::nullopt;
    return Identity{lower(executableName(dir, s->comm)), s->startTime};
}

bool hasEnded(int pidfd) {
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

}  // namespace

std::uint32_t currentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

procCommandLineInfo procCommandLine(std::uint32_t pid) {
    procCommandLineInfo info;
    Result<std::string> raw = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    if (!raw) return info;
    std::string& text = *raw;
    if (!text.empty() && text.back() == '\0') text.pop_back();
    std::replace(text.begin(), text.end(), '\0', ' ');
    info.CommandLine = std::move(text);
    return info;
}

Result<std::vector<procInfo>> procScan() {
    const UniqueDir proc(::opendir("/proc"));
    if (!proc.get()) return fail(lastSystemError("opendir", "/proc"));
    std::vector<procInfo> list;
    while (const dirent* e = ::readdir(proc.get())) {
        const std::optional<std::uint32_t> pid = parsePid(e->d_name);
        if (!pid) continue;
        const std::string dir = "/proc/" + std::string(e->d_name);
        // A process that ends while the table is read is simply not listed.
        const Result<std::string> stat = readFile(dir + "/stat");
        if (!stat) continue;
        const std::optional<StatLine> s = parseStat(*stat);
        // An ended child that its parent has not reaped yet is not running:
        // Windows does not list an ended process either.
        if (!s || s->state == 'Z' || s->state == 'X') continue;
        procInfo p;
        p.PID = *pid;
        p.ParentPID = s->parent;
        p.Image = lower(executableName(dir, s->comm));
        p.CommandLine = procCommandLine(*pid).CommandLine;
        p.CreationTime = s->startTime;
        list.push_back(std::move(p));
    }
    return list;
}

Result<bool> procStop(const procInfo& p, std::chrono::nanoseconds timeout) {
    if (!isSingleProcessId(p.PID)) return fail(systemError("pidfd_open", "", ESRCH));
    // The pidfd holds on to the process it was opened for, whatever the PID
    // comes to name later.
    const UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(p.PID), 0)));
    if (fd.get() < 0) return fail(lastSystemError("pidfd_open"));
    const std::optional<Identity> now = identity(p.PID);
    // Read after the pidfd was opened: while that process has not ended, the
    // PID is still its own, so what was read is its identity.
    if (hasEnded(fd.get())) return true;
    if (!now || !isProcessSeen(p, now->startTime, now->image)) return fail(Error(kReplacedProcess));
    if (::syscall(SYS_pidfd_send_signal, fd.get(), SIGKILL, nullptr, 0) != 0) {
        return fail(lastSystemError("pidfd_send_signal"));
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd pf{fd.get(), POLLIN, 0};
        const int r = ::poll(&pf, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX)));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return true;
    }
}
