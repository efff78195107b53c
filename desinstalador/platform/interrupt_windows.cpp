#include "platform/interrupt.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace {

std::atomic<bool> requested{false};
std::mutex acknowledging;  // the watch ends only once an acknowledgement under way is done
std::function<void()> acknowledge;

// Runs on a thread of its own that the system starts; closing the console,
// logging off and shutting down keep their usual ending.
BOOL WINAPI onControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (!requested.exchange(true)) {
        const std::lock_guard hold(acknowledging);
        if (acknowledge) acknowledge();
    }
    return TRUE;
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
