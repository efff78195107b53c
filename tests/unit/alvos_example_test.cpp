#include <gtest/gtest.h>

#include "config.h"
#include "support.h"

// The alvos.json shipped for people who edit it holds exactly the built-in lists.
TEST(AlvosExample, LoadsToTheBuiltInConfiguration) {
    const auto cfg = LoadConfig(sourcePath("alvos.json"));
    ASSERT_TRUE(cfg) << cfg.error().text();
    EXPECT_EQ(*cfg, DefaultConfig());
}
