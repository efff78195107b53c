/*
 * Shares a loop's steps between the calling thread and helper threads that sleep between rounds.
 * The caller sets up a round under changed_, all draw indices from next_ until it passes count_,
 * and the caller waits until helpersBusy_ is zero. The round's fields hold one loop at a time, so
 * calls must not overlap.
 */
#include "platform/helper_threads.h"

#include <mutex>
#include <system_error>

HelperThreads::~HelperThreads() {
    {
        const std::lock_guard lock(changed_);
        stop_ = true;
    }
    changed_.notifyAll();
    for (std::thread& t : threads_) t.join();
}

bool HelperThreads::start() {
    if (!tried_) {
        tried_ = true;
        try {
            for (int i = 0; i < kHelpers; ++i) threads_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
            // Those that started help; with none, the caller takes every step.
        }
    }
    return !threads_.empty();
}

void HelperThreads::forEach(std::size_t n, const std::function<void(std::size_t)>& step) {
    std::size_t first = 0;
    // From a fresh object, ten steps of 4 ms run three alone (12 ms), then the helpers join at
    // index 3. A last remaining step never starts them.
    while (first < n && threads_.empty() && (alone_ < kAloneFor || first + 1 == n || !start())) {
        const auto began = std::chrono::steady_clock::now();
        step(first++);
        alone_ += std::chrono::steady_clock::now() - began;
    }
    if (first == n) return;
    runRound(n, first, step, nullptr);
}

void HelperThreads::forEach(std::size_t n, const std::function<void(std::size_t)>& step,
                            const std::function<void()>& own) {
    if (n == 0 || !start()) {
        own();
        for (std::size_t i = 0; i < n; ++i) step(i);
        return;
    }
    runRound(n, 0, step, &own);
}

void HelperThreads::runRound(std::size_t n, std::size_t first, const std::function<void(std::size_t)>& step,
                             const std::function<void()>* own) {
    {
        const std::lock_guard lock(changed_);
        step_ = &step;
        count_ = n;
        next_ = first;
        ++round_;
        helpersBusy_ = static_cast<int>(threads_.size());
    }
    changed_.notifyAll();
    if (own) (*own)();
    takeSteps();
    // The helpers use the caller's step through a pointer, so returning before they finish would
    // leave it dangling.
    const std::lock_guard lock(changed_);
    while (helpersBusy_ != 0) changed_.wait();
    step_ = nullptr;
}

void HelperThreads::takeSteps() {
    // The atomic increment hands out each index once; overshooting count_ is harmless, since the
    // next round resets next_.
    for (std::size_t i = next_++; i < count_; i = next_++) (*step_)(i);
}

void HelperThreads::serve() {
    std::uint64_t seen = 0;
    std::unique_lock lock(changed_);
    for (;;) {
        while (!stop_ && round_ == seen) changed_.wait();
        if (stop_) return;
        // Remembering the round keeps a helper from joining it twice.
        seen = round_;
        lock.unlock();
        takeSteps();
        lock.lock();
        if (--helpersBusy_ == 0) changed_.notifyAll();
    }
}
