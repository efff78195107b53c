#include "platform/interrupt.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace {

std::atomic<bool> requested{false};
std::mutex acknowledging;  // the watch ends only once an acknowledgement under way is done
std::function<void()> acknowledge;
// Shared by each unfinished step; taken whole, and never given back, by the
// end of the process.
SRWLOCK steps = SRWLOCK_INIT;

// Runs on a thread of its own that the system starts. Closing the console,
// logging off and shutting down keep their usual ending (the default handler
// ends the process), once the steps under way have finished.
BOOL WINAPI onControl(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        if (!requested.exchange(true)) {
            const std::lock_guard hold(acknowledging);
            if (acknowledge) acknowledge();
        }
        return TRUE;
    }
    requested = true;
    AcquireSRWLockExclusive(&steps);
    return FALSE;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> onFirst) {
    {
        const std::lock_guard hold(acknowledging);
        acknowledge = std::move(onFirst);
    }
    SetConsoleCtrlHandler(onControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
    SetConsoleCtrlHandler(onControl, FALSE);
    const std::lock_guard hold(acknowledging);
    acknowledge = nullptr;
}

bool interruptRequested() { return requested; }

// A console read already ends at Ctrl+C, with nothing read.
bool waitForInputUnlessInterrupted() { return !interruptRequested(); }

UnfinishedStep::UnfinishedStep() { AcquireSRWLockShared(&steps); }

UnfinishedStep::~UnfinishedStep() { ReleaseSRWLockShared(&steps); }
