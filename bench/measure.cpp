// Runs one command and writes to a file its wall time and the CPU time of its
// whole process tree, in microseconds: "WALL CPU". Wine starts a program's
// children detached (they are not the caller's children once started), so
// this process makes itself their subreaper: every descendant that ends
// comes back to it, and its children's rusage then holds them all. The
// command's exit code is this program's.
//   measure OUT CMD ARG...
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

long long micros(const timespec& t) { return t.tv_sec * 1000000LL + t.tv_nsec / 1000; }
long long micros(const timeval& t) { return t.tv_sec * 1000000LL + t.tv_usec; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "uso: measure SAIDA COMANDO ARG...\n");
        return 2;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("prctl");
        return 2;
    }
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    // The descendants the command waited for have ended by now; those not
    // yet reaped are zombies here. One that is still running is not waited
    // for: its time is not the command's.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    std::fprintf(out, "%lld %lld\n", micros(t1) - micros(t0), micros(usage.ru_utime) + micros(usage.ru_stime));
    std::fclose(out);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}
