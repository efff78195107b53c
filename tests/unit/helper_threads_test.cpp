#include "platform/helper_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// Every step runs exactly once, loop after loop on the same threads, and
// loops too small to share run on the caller's thread alone.
TEST(HelperThreads, EveryStepRunsOnceInEachLoop) {
    HelperThreads helpers;
    for (const std::size_t n : {0, 1, 2, 3, 17, 1000, 5}) {
        std::vector<std::atomic<int>> runs(n);
        std::atomic<bool> elsewhere = false;
        const auto caller = std::this_thread::get_id();
        helpers.forEach(n, [&](std::size_t i) {
            ++runs[i];
            if (std::this_thread::get_id() != caller) elsewhere = true;
        });
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i], 1) << "step " << i << " of " << n;
        if (n < 2) {
            EXPECT_FALSE(elsewhere) << n;
        }
    }
}

// Quick loops stay on the caller's thread, whatever their number of steps;
// once the caller has spent kAloneFor in them, the helpers take steps of the
// same loop.
TEST(HelperThreads, HelpersStartOnceTheCallerHasWaitedLongEnough) {
    HelperThreads helpers;
    const auto caller = std::this_thread::get_id();
    std::atomic<int> elsewhere = 0;
    const auto where = [&] {
        if (std::this_thread::get_id() != caller) ++elsewhere;
    };
    for (int loop = 0; loop < 50; ++loop) helpers.forEach(20, [&](std::size_t) { where(); });
    EXPECT_EQ(elsewhere, 0);
    const int steps = 4 * static_cast<int>(HelperThreads::kAloneFor.count());
    helpers.forEach(steps, [&](std::size_t) {
        where();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_GT(elsewhere, 0);
}

// The steps really overlap: three steps that each wait for all three to
// have started finish only if three threads run them at once.
TEST(HelperThreads, ThreeStepsRunAtOnce) {
    HelperThreads helpers;
    helpers.forEach(1, [](std::size_t) { std::this_thread::sleep_for(HelperThreads::kAloneFor); });
    std::atomic<int> started = 0;
    std::vector<int> sawAll(3, 0);
    helpers.forEach(3, [&](std::size_t i) {
        ++started;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (started < 3 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        sawAll[i] = started == 3;
    });
    EXPECT_EQ(sawAll, (std::vector<int>{1, 1, 1}));
}

// A task of the caller's runs beside the loop, from its first step: it sees
// steps finish on the helpers before it ends, with no warm-up; every step
// still runs once, and the task once.
TEST(HelperThreads, TheCallersOwnTaskRunsBesideTheSteps) {
    HelperThreads helpers;
    std::vector<std::atomic<int>> runs(40);
    std::atomic<int> done = 0;
    int tasks = 0;
    bool sawSteps = false;
    helpers.forEach(
        runs.size(), [&](std::size_t i) {
            ++runs[i];
            ++done;
        },
        [&] {
            ++tasks;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (done < 10 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            sawSteps = done >= 10;
        });
    EXPECT_TRUE(sawSteps);
    EXPECT_EQ(tasks, 1);
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i], 1) << "step " << i;
}
