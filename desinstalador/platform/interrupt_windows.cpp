#include "platform/interrupt.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<bool> requested{false};

// Runs on a thread of its own that the system starts; closing the console,
// logging off and shutting down keep their usual ending.
BOOL WINAPI onControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    requested = true;
    return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch() { SetConsoleCtrlHandler(onControl, TRUE); }

InterruptWatch::~InterruptWatch() { SetConsoleCtrlHandler(onControl, FALSE); }

bool interruptRequested() { return requested; }
