// What the removal tests share: a run log whose console lines are captured,
// and the engine's pauses recorded instead of slept.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "logger.h"
#include "remove.h"
#include "support.h"

namespace removetest {

inline std::string capturedOut, capturedErr;
inline std::vector<std::chrono::milliseconds> pauses;

inline void captureOut(std::string_view s) { capturedOut += s; }
inline void captureErr(std::string_view s) { capturedErr += s; }
inline void recordPause(std::chrono::milliseconds d) { pauses.push_back(d); }

// The captured lines without their time stamps ("YYYY-MM-DD HH:MM:SS  ").
inline std::vector<std::string> lines(const std::string& captured) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = captured.find('\n', start)) != std::string::npos; start = nl + 1) {
        out.push_back(captured.substr(start + 21, nl - start - 21));
    }
    return out;
}

inline const std::vector<std::chrono::milliseconds> kFullSchedule = {
    std::chrono::milliseconds(150),  std::chrono::milliseconds(300),  std::chrono::milliseconds(600),
    std::chrono::milliseconds(1200), std::chrono::milliseconds(2000), std::chrono::milliseconds(2000),
    std::chrono::milliseconds(2000)};

// A temporary folder, a log into it with captured console lines, and the
// pauses recorded; pass realSleep to wait for real.
class RemoveFixture : public ::testing::Test {
protected:
    explicit RemoveFixture(bool realSleep = false) {
        capturedOut.clear();
        capturedErr.clear();
        pauses.clear();
        if (!realSleep) setRemoveSleep(recordPause);
    }
    ~RemoveFixture() override { setRemoveSleep(nullptr); }

    TempDir dir;
    Logger log = NewLogger(dir / "run.log", captureOut, captureErr);
};

}  // namespace removetest
