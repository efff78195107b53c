/*
 * Builds WaitLock from a standard mutex and condition variable.
 */
#include "platform/wait_lock.h"

#include <condition_variable>
#include <mutex>

struct WaitLock::Parts {
    std::mutex mutex;
    std::condition_variable changed;
};

WaitLock::WaitLock() : parts_(std::make_unique<Parts>()) {}
WaitLock::~WaitLock() = default;

void WaitLock::lock() { parts_->mutex.lock(); }
void WaitLock::unlock() { parts_->mutex.unlock(); }

void WaitLock::wait() {
    std::unique_lock held(parts_->mutex, std::adopt_lock);
    parts_->changed.wait(held);
    // Gives up ownership without unlocking; otherwise the destructor would unlock the mutex that
    // the caller expects to hold.
    held.release();
}

void WaitLock::notifyAll() { parts_->changed.notify_all(); }
