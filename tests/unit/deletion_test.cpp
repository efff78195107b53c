#include "platform/deletion.h"

#include <gtest/gtest.h>

#include <string>

TEST(WindowsRemovalRefusal, OnlyEntriesBelowADriveOrShareRootPass) {
    const struct {
        std::string path;
        bool refused;
    } cases[] = {
        {"C:\\Program Files\\Corvimbra Tavrek", false},
        {"c:/ProgramData/Corvimbra", false},
        {"\\\\server\\share\\Corvimbra", false},
        {"\\\\?\\C:\\Users\\x\\AppData\\Corvimbra", false},
        {"\\\\?\\UNC\\server\\share\\Corvimbra", false},
        {"C:\\", true},
        {"C:", true},
        {"C:\\Windows\\..", true},
        {"C:\\.\\", true},
        {"\\\\?\\C:\\", true},
        {"\\\\server\\share", true},
        {"\\\\server\\share\\", true},
        {"\\\\server", true},
        {"\\\\?\\UNC\\server\\share", true},
        {"", true},
        {".", true},
        {"Corvimbra Tavrek", true},
        {"\\Program Files\\Corvimbra", true},  // on whatever drive is current
        {"C:Corvimbra", true},                 // relative to C:'s current folder
        {"C:\\Users\\*", true},
        {"C:\\Users\\Corvimbra?", true},
        {std::string("C:\\Users\\x\0\\Corvimbra", 21), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windowsRemovalRefusal(c.path).has_value(), c.refused) << c.path;
    }
    EXPECT_EQ(windowsRemovalRefusal("C:\\"), "caminho recusado para remocao: C:\\");
}
