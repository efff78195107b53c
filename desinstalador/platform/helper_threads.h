// Threads for loops whose steps mostly wait on the system.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "platform/wait_lock.h"

// forEach runs step(i) for every i below n, on the caller's thread and on two
// helper threads at once, and returns once every step has returned. Three
// threads because deleting or listing is mostly a wait (on the disk, under
// Wine on its server): with them a tree's removal under Wine on two
// processors took about 0.6 times as long as on one thread, and a fourth
// thread made it slower again. A thread costs time to start and to end
// (about 13 ms for the two under Wine), more than a short run's loops take:
// the caller goes alone until its loops have taken kAloneFor in all, and the
// helpers start then, between two steps of a loop with steps left, and end
// with the object. When they cannot start, the caller takes every step.
// Steps may run in any order and must guard what they share.
class HelperThreads {
public:
    static constexpr std::chrono::milliseconds kAloneFor{10};

    HelperThreads() = default;
    ~HelperThreads();
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

    void forEach(std::size_t n, const std::function<void(std::size_t)>& step);
    // The same for a loop that a long task of the caller's can overlap: the
    // helpers start at once and take steps while the caller runs `own`, then
    // the caller takes steps as well.
    void forEach(std::size_t n, const std::function<void(std::size_t)>& step, const std::function<void()>& own);

private:
    static constexpr int kHelpers = 2;

    bool start();
    void runRound(std::size_t n, std::size_t first, const std::function<void(std::size_t)>& step,
                  const std::function<void()>* own);
    void serve();
    void takeSteps();

    WaitLock changed_;
    const std::function<void(std::size_t)>* step_ = nullptr;
    std::chrono::steady_clock::duration alone_{};  // spent in steps by the caller before the helpers
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
    std::uint64_t round_ = 0;
    int helpersBusy_ = 0;
    bool stop_ = false;
    bool tried_ = false;
    std::vector<std::thread> threads_;
};
