#include "platform/interrupt.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace {

std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// The handler's word to the thread that acknowledges: a write to a pipe is
// one of the few things a signal handler may do.
int wakeRead = -1;
int wakeWrite = -1;

struct sigaction previous;

void onInterrupt(int) {
    const int saved = errno;
    if (!requested.exchange(true) && wakeWrite >= 0) (void)!::write(wakeWrite, "i", 1);
    errno = saved;
}

std::thread acknowledger;

}  // namespace

// SA_RESTART: a wait on a child goes on; the run looks at the flag when it
// comes back, and a question waits in poll, which the signal does end.
InterruptWatch::InterruptWatch(std::function<void()> onFirst) {
    int fds[2];
    if (onFirst && ::pipe(fds) == 0) {
        wakeRead = fds[0];
        wakeWrite = fds[1];
        acknowledger = std::thread([fd = wakeRead, onFirst = std::move(onFirst)] {
            char c = 0;
            ssize_t n;
            while ((n = ::read(fd, &c, 1)) < 0 && errno == EINTR) {
            }
            if (n == 1 && c == 'i') onFirst();
        });
    }
    struct sigaction sa{};
    sa.sa_handler = onInterrupt;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &previous);
}

InterruptWatch::~InterruptWatch() {
    ::sigaction(SIGINT, &previous, nullptr);
    if (wakeWrite < 0) return;
    // Closing the pipe ends the thread's read when no interruption came.
    ::close(wakeWrite);
    wakeWrite = -1;
    acknowledger.join();
    ::close(wakeRead);
    wakeRead = -1;
}

bool interruptRequested() { return requested; }

bool waitForInputUnlessInterrupted() {
    if (!::isatty(STDIN_FILENO)) return !interruptRequested();
    for (;;) {
        if (interruptRequested()) return false;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) return !interruptRequested();
    }
}

UnfinishedStep::UnfinishedStep() = default;
UnfinishedStep::~UnfinishedStep() = default;
