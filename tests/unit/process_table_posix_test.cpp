#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process_table.h"
#include "platform/system.h"
#include "signer_processes.h"
#include "support.h"

// The name of the executable shows in /proc/PID/stat between parentheses;
// one that holds parentheses and blanks of its own must not shift the fields.
TEST(ProcPosix, SnapshotOfAnOddlyNamedProcess) {
    TempDir dir;
    const std::string exe = dir / "Odd) 1 (Name";
    std::filesystem::copy_file(helperPath("sleeper"), exe);
    ChildProcess child(exe, {"--for=120", "x y", ""});
    const std::string expected = exe + " --for=120 x y ";
    for (int i = 0; i < 3000 && procCommandLine(child.pid()).CommandLine != expected; ++i) {
        sleepFor(std::chrono::milliseconds(10));
    }
    const Result<std::vector<procInfo>> list = procScan();
    ASSERT_TRUE(list) << list.error().text();
    const procInfo* p = findPid(*list, child.pid());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Image, "odd) 1 (name");
    EXPECT_EQ(p->ParentPID, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(p->CommandLine, expected);
    EXPECT_FALSE(p->Wow64);
}

// kill(0) would reach the whole process group: run it where that group is one
// process of its own, so a fault shows as that process killed.
TEST(ProcPosix, KillNeverTakesZeroAsTheProcessGroup) {
    EXPECT_EXIT(
        {
            ::setpgid(0, 0);
            const bool refused = !procStop(procInfo{}, std::chrono::seconds(1));
            std::_Exit(refused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
