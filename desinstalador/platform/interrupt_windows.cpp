#include "platform/interrupt.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<bool> requested{false};
// Shared by each unfinished step; taken whole, and never given back, by the
// end of the process.
SRWLOCK steps = SRWLOCK_INIT;

// Runs on a thread of its own that the system starts. Closing the console,
// logging off and shutting down keep their usual ending (the default handler
// ends the process), once the steps under way have finished.
BOOL WINAPI onControl(DWORD event) {
    requested = true;
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    AcquireSRWLockExclusive(&steps);
    return FALSE;
}

}  // namespace

InterruptWatch::InterruptWatch() { SetConsoleCtrlHandler(onControl, TRUE); }

InterruptWatch::~InterruptWatch() { SetConsoleCtrlHandler(onControl, FALSE); }

bool interruptRequested() { return requested; }

UnfinishedStep::UnfinishedStep() { AcquireSRWLockShared(&steps); }

UnfinishedStep::~UnfinishedStep() { ReleaseSRWLockShared(&steps); }
