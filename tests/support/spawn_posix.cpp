#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/system.h"
#include "support.h"

namespace {

struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            r = fds[0];
            w = fds[1];
        }
    }
};

std::string drain(int fd) {
    std::string s;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        s.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return s;
}

// In the child: environment, user, streams, then exec. Never returns.
[[noreturn]] void execChild(const std::string& exe, const std::vector<std::string>& args, const SpawnOptions& opts,
                            int in, int out, int err) {
    for (const auto& [name, value] : opts.env) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    if (!opts.cwd.empty() && ::chdir(opts.cwd.c_str()) != 0) ::_exit(126);
    if (opts.limited && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
}

int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

SpawnResult spawnProgram(const std::string& exe, const std::vector<std::string>& args, const SpawnOptions& opts) {
    Pipe in, out, err;
    const pid_t pid = ::fork();
    if (pid == 0) execChild(exe, args, opts, in.r, out.w, err.w);
    ::close(in.r);
    ::close(out.w);
    ::close(err.w);
    SpawnResult r;
    std::thread feeder([&] {
        if (opts.whileRunning) opts.whileRunning(static_cast<std::uint32_t>(pid));
        ::signal(SIGPIPE, SIG_IGN);
        (void)!::write(in.w, opts.input.data(), opts.input.size());
        ::close(in.w);
    });
    std::thread errReader([&] { r.err = drain(err.r); });
    r.out = drain(out.r);
    errReader.join();
    feeder.join();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.exitCode = exitCodeOf(status);
    return r;
}

void killProcess(std::uint32_t pid) { ::kill(static_cast<pid_t>(pid), SIGKILL); }

ChildProcess::ChildProcess(const std::string& exe, const std::vector<std::string>& args, const SpawnOptions& opts) {
    const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) execChild(exe, args, opts, devnull, devnull, devnull);
    ::close(devnull);
    pid_ = static_cast<std::uint32_t>(pid);
}

ChildProcess::~ChildProcess() { kill(); }

bool ChildProcess::running() {
    if (pid_ == 0) return false;
    int status = 0;
    const pid_t r = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
    if (r == 0) return true;
    pid_ = 0;  // reaped (or gone): never signal a reused identifier
    return false;
}

void ChildProcess::kill() {
    if (!running()) return;
    ::kill(static_cast<pid_t>(pid_), SIGKILL);
    int status = 0;
    ::waitpid(static_cast<pid_t>(pid_), &status, 0);
    pid_ = 0;
}

void setUnixMode(const std::string& path, unsigned mode) { ::chmod(path.c_str(), static_cast<mode_t>(mode)); }

SystemToolStandIn::SystemToolStandIn(const std::string& helper, const std::string& tool) : path_(bin_ / tool) {
    std::filesystem::copy_file(fsPath(helperPath(helper)), fsPath(path_));
    env_.emplace("PATH", bin_.path() + pathListSeparator() + getEnv("PATH"));
}

SystemToolStandIn::~SystemToolStandIn() = default;
