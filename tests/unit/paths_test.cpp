#include "base/paths.h"

#include <gtest/gtest.h>

TEST(Paths, CleanWindowsPath) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\Program Files\\Corvimbra\\", "C:\\Program Files\\Corvimbra"},
        {"C:/Program Files//Corvimbra", "C:\\Program Files\\Corvimbra"},
        {"C:\\a\\.\\b\\..\\c", "C:\\a\\c"},
        {"C:\\..\\a", "C:\\a"},
        {"C:\\", "C:\\"},
        {"C:\\\\", "C:\\"},
        {"C:", "C:."},
        {"", "."},
        {"a\\..\\..\\b", "..\\b"},
        {"\\\\server\\share\\x\\..\\y\\", "\\\\server\\share\\y"},
        {"\\??\\C:\\x", "\\??\\C:\\x"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanWindowsPath(c.in), c.out) << c.in;
}

TEST(Paths, JoinSkipsEmptyElements) {
    EXPECT_EQ(joinWindowsPath({"C:\\Users\\x\\", "Microsoft", "", "Start Menu"}), "C:\\Users\\x\\Microsoft\\Start Menu");
    EXPECT_EQ(joinWindowsPath({"C:\\", "x"}), "C:\\x");
    EXPECT_EQ(joinPosixPath({"/tmp/", "a", "..", "b"}), "/tmp/b");
    EXPECT_EQ(cleanPosixPath("/a\\b//c/"), "/a\\b/c");
}
