#include <windows.h>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/process_table.h"
#include "platform/system.h"
#include "platform/win.h"
#include "signer_processes.h"
#include "support.h"

TEST(ProcWindows, CommandLineReadsBackExactlyAsStarted) {
    const std::vector<std::string> args = {"--for=120", "-Dnome=Jo\xC3\xA3o da Silva", "a\"b", "", kMainClass};
    ChildProcess child(helperPath("sleeper"), args);
    const std::string expected = windowsCommandLine(helperPath("sleeper"), args);
    std::string seen;
    for (int i = 0; i < 3000 && seen != expected; ++i) {
        seen = procCommandLine(child.pid()).CommandLine;
        if (seen != expected) sleepFor(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(seen, expected);

    const Result<std::vector<procInfo>> list = procScan();
    ASSERT_TRUE(list);
    bool found = false;
    for (const procInfo& p : *list) {
        if (p.PID != child.pid()) continue;
        found = true;
        EXPECT_EQ(p.ParentPID, GetCurrentProcessId());
        EXPECT_EQ(p.CommandLine, expected);
        EXPECT_FALSE(p.Wow64);
    }
    EXPECT_TRUE(found);
}

TEST(ProcWindows, OwnCommandLine) {
    const procCommandLineInfo own = procCommandLine(GetCurrentProcessId());
    EXPECT_EQ(own.CommandLine, narrow(GetCommandLineW()));
    EXPECT_FALSE(own.Wow64);
}
