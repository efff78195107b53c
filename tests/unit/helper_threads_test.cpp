#include "platform/helper_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include "support.h"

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
// same loop. The caller's time in steps is at most the loops' whole time, so
// the quick loops must stay on the caller's thread whenever they took less
// than kAloneFor in all; a machine so loaded that they took longer (a step
// preempted) says nothing about that.
TEST(HelperThreads, HelpersStartOnceTheCallerHasWaitedLongEnough) {
    HelperThreads helpers;
    const auto caller = std::this_thread::get_id();
    std::atomic<int> elsewhere = 0;
    const auto where = [&] {
        if (std::this_thread::get_id() != caller) ++elsewhere;
    };
    const auto began = std::chrono::steady_clock::now();
    for (int loop = 0; loop < 50; ++loop) helpers.forEach(20, [&](std::size_t) { where(); });
    if (std::chrono::steady_clock::now() - began < HelperThreads::kAloneFor) {
        EXPECT_EQ(elsewhere, 0);
    } else {
        std::cout << "the quick loops took longer than kAloneFor: their thread is not judged\n";
    }
    // Each step takes at least 1 ms, so the caller has spent kAloneFor in
    // steps before the one numbered kAloneFor / 1 ms: from there on the
    // helpers run, and a step on the caller's thread waits for one of them
    // to take a step, whatever the machine's load.
    const std::size_t helpersUpBy = HelperThreads::kAloneFor.count();
    std::atomic<bool> waited = false;
    helpers.forEach(4 * helpersUpBy, [&](std::size_t i) {
        where();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (i >= helpersUpBy && std::this_thread::get_id() == caller && !waited.exchange(true)) {
            waitUntil([&] { return elsewhere > 0; });
        }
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
