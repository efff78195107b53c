// A lock with one condition to wait on, for the helper threads
// (wait_lock_windows.cpp / wait_lock_posix.cpp): on Windows it is the system's
// slim lock and condition variable, which wait inside the process, where
// MinGW's std::condition_variable asks Wine's server at every wait and wake,
// which in a removal cost more than one round trip per deleted entry.
#pragma once

#include <memory>

class WaitLock {
public:
    WaitLock();
    ~WaitLock();
    WaitLock(const WaitLock&) = delete;
    WaitLock& operator=(const WaitLock&) = delete;

    void lock();
    void unlock();
    // With the lock held: releases it until notified (or woken for no
    // reason, so the caller waits in a loop), and returns holding it.
    void wait();
    void notifyAll();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};
