#include <gtest/gtest.h>

#include "platform/system.h"

// Wine starts every process with the elevated token; the limited side is
// exercised by the end-to-end relaunch tests.
TEST(IsAdmin, ElevatedTokenIsAdmin) { EXPECT_TRUE(isAdmin()); }
