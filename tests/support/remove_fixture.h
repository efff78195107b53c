// What the removal tests share: a run log whose console lines are captured,
// and the engine's pauses recorded instead of slept.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "logger.h"
#include "base/paths.h"
#include "remove.h"
#include "support.h"

namespace removetest {

inline std::vector<std::chrono::milliseconds> pauses;

inline void recordPause(std::chrono::milliseconds d) { pauses.push_back(d); }

inline const std::vector<std::chrono::milliseconds> kFullSchedule = {
    std::chrono::milliseconds(150),  std::chrono::milliseconds(300),  std::chrono::milliseconds(600),
    std::chrono::milliseconds(1200), std::chrono::milliseconds(2000), std::chrono::milliseconds(2000),
    std::chrono::milliseconds(2000)};

// The swap tests: a victim folder outside the candidate, whose files must
// survive, and the tree to remove, whose "sub" gets swapped for a link.
struct SwapScene {
    std::string victim;
    std::string tree;
};

inline SwapScene makeSwapScene(const TempDir& dir) {
    SwapScene s{dir / "victim", dir / "tree"};
    makeDirs(joinPath({s.victim, "inner"}));
    writeText(joinPath({s.victim, "keep.txt"}), "mine");
    writeText(joinPath({s.victim, "inner", "keep2.txt"}), "mine");
    makeDirs(joinPath({s.tree, "sub", "deeper"}));
    writeText(joinPath({s.tree, "sub", "deeper", "x.txt"}), "x");
    writeText(joinPath({s.tree, "a.txt"}), "x");
    return s;
}

// A temporary folder, a log into it with captured console lines, and the
// pauses recorded; pass realSleep to wait for real.
class RemoveFixture : public ::testing::Test {
protected:
    explicit RemoveFixture(bool realSleep = false) {
        clearCaptured();
        pauses.clear();
        if (!realSleep) setRemoveSleep(recordPause);
    }
    ~RemoveFixture() override { setRemoveSleep(nullptr); }

    TempDir dir;
    Logger log = NewLogger(dir / "run.log", captureOut, captureErr);
};

}  // namespace removetest
