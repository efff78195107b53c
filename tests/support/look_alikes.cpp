#include "look_alikes.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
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

std::vector<std::string> withoutOtherProcesses(std::vector<std::string> lines, const std::set<std::uint32_t>& ours) {
    // "processo encerrado: PID N (...)" and "processo N (...) ...".
    const auto pidOf = [](const std::string& line) -> std::optional<std::uint32_t> {
        for (const std::string_view head : {"processo encerrado: PID ", "processo "}) {
            if (!line.starts_with(head)) continue;
            const std::size_t end = line.find(' ', head.size());
            if (end == head.size() || end == std::string::npos) return std::nullopt;
            const std::string digits = line.substr(head.size(), end - head.size());
            if (!std::ranges::all_of(digits, [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
            return static_cast<std::uint32_t>(std::stoul(digits));
        }
        return std::nullopt;
    };
    std::erase_if(lines, [&](const std::string& line) {
        const std::optional<std::uint32_t> pid = pidOf(line);
        return pid && !ours.contains(*pid);
    });
    return lines;
}
