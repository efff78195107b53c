#include "platform/interrupt.h"

#include <signal.h>

#include <atomic>

namespace {

std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

struct sigaction previous;

void onInterrupt(int) { requested = true; }

}  // namespace

// SA_RESTART: a wait on a child or a read of an answer goes on; the run
// looks at the flag when it comes back.
InterruptWatch::InterruptWatch() {
    struct sigaction sa{};
    sa.sa_handler = onInterrupt;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &previous);
}

InterruptWatch::~InterruptWatch() { ::sigaction(SIGINT, &previous, nullptr); }

bool interruptRequested() { return requested; }

UnfinishedStep::UnfinishedStep() = default;
UnfinishedStep::~UnfinishedStep() = default;
