/*
 * Checks, as plain text and without registering anything, how a path is written for deletion at
 * restart.
 */
#include "platform/restart_deletion.h"

#include <gtest/gtest.h>

#include <string>

// The flag alone decides the final backslash: the fourth path loses its own because it is not a
// folder. In the third, slashes turn into backslashes, doubled ones merge, and "x\.." cancels out.
TEST(RestartRegistration, TextIsTheCleanedPathBehindTheNtPrefix) {
    const struct {
        const char* path;
        bool folder;
        const char* text;
    } cases[] = {
        {"C:\\Program Files\\Corvimbra Tavrek", true, "\\??\\C:\\Program Files\\Corvimbra Tavrek\\"},
        {"C:\\Users\\Public\\Desktop\\Corvimbra.lnk", false, "\\??\\C:\\Users\\Public\\Desktop\\Corvimbra.lnk"},
        {"C:/ProgramData//Corvimbra\\.\\x\\..\\Tavrek\\", true, "\\??\\C:\\ProgramData\\Corvimbra\\Tavrek\\"},
        {"C:\\ProgramData\\Corvimbra\\", false, "\\??\\C:\\ProgramData\\Corvimbra"},
        {"C:\\Users\\Jo\xC3\xA3o\\AppData", true, "\\??\\C:\\Users\\Jo\xC3\xA3o\\AppData\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(restartRegistrationText(c.path, c.folder), c.text) << c.path;
}
