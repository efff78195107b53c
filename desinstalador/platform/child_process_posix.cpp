#include "platform/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/paths.h"
#include "platform/posix.h"
#include "platform/system.h"

extern char** environ;

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

class FileActions {
public:
    FileActions() { ok_ = ::posix_spawn_file_actions_init(&fa_) == 0; }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&fa_);
    }
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &fa_; }

private:
    posix_spawn_file_actions_t fa_;
    bool ok_ = false;
};

}  // namespace

Result<std::string> findProgram(const std::string& name) {
    if (!name.empty() && name[0] == '/') {
        if (!isExecutableFile(name)) return fail("executavel nao encontrado: " + name);
        return name;
    }
    const std::string pathVar = getEnv("PATH");
    for (size_t start = 0; start <= pathVar.size();) {
        size_t end = pathVar.find(':', start);
        if (end == std::string::npos) end = pathVar.size();
        const std::string_view entry = std::string_view(pathVar).substr(start, end - start);
        start = end + 1;
        // An empty or relative entry means the current folder: never searched.
        if (entry.empty() || entry[0] != '/') continue;
        std::string path = joinPosixPath({entry, name});
        if (isExecutableFile(path)) return path;
    }
    return fail("executavel nao encontrado no PATH: " + name);
}

Result<ProcessOutput> runProcess(const std::string& program, const std::vector<std::string>& args, ChildConsole) {
    const Result<std::string> path = findProgram(program);
    if (!path) return fail(path.error());
    const std::string failedStart = "falha ao iniciar " + *path;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(Error::wrap(failedStart, lastSystemError("pipe2")));
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);

    FileActions actions;
    if (!actions.ok()) return fail(Error::wrap(failedStart, lastSystemError("posix_spawn_file_actions_init")));
    // dup2 clears close-on-exec on the copies only: the child keeps 0, 1 and 2
    // and none of our other descriptors.
    int rc = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 1);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 2);
    if (rc != 0) return fail(Error::wrap(failedStart, systemError("posix_spawn_file_actions", "", rc)));

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path->c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    rc = ::posix_spawn(&pid, path->c_str(), actions.get(), nullptr, argv.data(), environ);
    if (rc != 0) return fail(Error::wrap(failedStart, systemError("posix_spawn", "", rc)));
    // Our copy of the write end must go, or the read below never sees the end.
    writeEnd.reset();

    ProcessOutput result{0, {}};
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buf, static_cast<size_t>(n));
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail(Error::wrap("falha ao aguardar " + *path, lastSystemError("waitpid")));
    }
    result.exitCode = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return result;
}
