#include "look_alikes.h"

#include <chrono>
#include <vector>

#include "platform/process_table.h"
#include "platform/system.h"
#include "signer_processes.h"
#include "base/text.h"

::testing::AssertionResult noOtherSignerRuns() {
    std::string seen;
    for (int i = 0; i < 1200; ++i) {
        seen.clear();
        const Result<std::vector<procInfo>> list = procScan();
        if (!list) return ::testing::AssertionFailure() << list.error().text();
        for (const procInfo& p : *list) {
            if (isLauncher(p) || isJVM(p)) seen += itoa(p.PID) + " " + p.Image + " | " + p.CommandLine + "\n";
        }
        if (seen.empty()) return ::testing::AssertionSuccess();
        sleepFor(std::chrono::milliseconds(100));
    }
    return ::testing::AssertionFailure() << "other launcher or JVM processes keep running:\n" << seen;
}

bool commandLineShows(std::uint32_t pid, const std::string& needle) {
    for (int i = 0; i < 3000; ++i) {
        if (procCommandLine(pid).CommandLine.find(needle) != std::string::npos) return true;
        sleepFor(std::chrono::milliseconds(10));
    }
    return false;
}
