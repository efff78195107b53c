#include "platform/tree_removal.h"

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

// What the walk's opens make of their status. An oplock held on the object
// cannot be shown under Wine (it has no oplocks), so the answer to it is
// checked here: a busy object, retried like a sharing violation, never an
// open object nor a missing one.
TEST(OpenStatus, OplockBreakIsBusyAndOnlyNotFoundIsMissing) {
    const struct {
        std::uint32_t status;
        OpenOutcome outcome;
    } cases[] = {
        {0x00000000, OpenOutcome::Opened},   // STATUS_SUCCESS
        {0x00000108, OpenOutcome::Busy},     // STATUS_OPLOCK_BREAK_IN_PROGRESS
        {0x00000103, OpenOutcome::Opened},   // STATUS_PENDING: another success
        {0xC0000034, OpenOutcome::Missing},  // STATUS_OBJECT_NAME_NOT_FOUND
        {0xC000003A, OpenOutcome::Missing},  // STATUS_OBJECT_PATH_NOT_FOUND
        {0xC0000043, OpenOutcome::Failed},   // STATUS_SHARING_VIOLATION
        {0xC0000022, OpenOutcome::Failed},   // STATUS_ACCESS_DENIED
        {0xC0000033, OpenOutcome::Failed},   // STATUS_OBJECT_NAME_INVALID
        {0x80000005, OpenOutcome::Failed},   // a warning is no open
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classifyOpenStatus(static_cast<std::int32_t>(c.status)), c.outcome) << std::hex << c.status;
    }
}
