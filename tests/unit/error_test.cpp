#include "base/error.h"

#include <gtest/gtest.h>

// What groups a failure across machines: our own key, else the system's code.
TEST(ErrorStableCode, KeyOfOursThenSystemCodeThenOther) {
    EXPECT_EQ(Error("x").stableCode(), "other");
    EXPECT_EQ(Error::system("DeleteFileW C:\\x", 5).stableCode(), "5");
    EXPECT_EQ(Error::system("NtCreateFile", 0xC0000034).stableCode(), "0xC0000034");
    EXPECT_EQ(Error::wrap("falha", Error::system("open", 32)).stableCode(), "32");
    EXPECT_EQ(Error::wrap("falha", Error::keyed("changedDuringRemoval", "mudou")).stableCode(), "changedDuringRemoval");
}
