/*
 * Builds WaitLock from a slim lock, taken in exclusive mode, and its condition variable.
 */
#include "platform/wait_lock.h"

#include "platform/win.h"

struct WaitLock::Parts {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
};

WaitLock::WaitLock() : parts_(std::make_unique<Parts>()) {}
WaitLock::~WaitLock() = default;

void WaitLock::lock() { AcquireSRWLockExclusive(&parts_->lock); }
void WaitLock::unlock() { ReleaseSRWLockExclusive(&parts_->lock); }

// The final 0 says the lock is held exclusively, as lock() takes it.
void WaitLock::wait() { SleepConditionVariableSRW(&parts_->changed, &parts_->lock, INFINITE, 0); }

void WaitLock::notifyAll() { WakeAllConditionVariable(&parts_->changed); }
