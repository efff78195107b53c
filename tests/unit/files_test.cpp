// The platform's file operations that behave alike on both systems.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/paths.h"
#include "support.h"
#include "unix_side.h"

TEST(ReplaceFile, ReplacesWholeAndLeavesNothingBesideIt) {
    TempDir dir;
    const std::string path = dir / "r.json";
    ASSERT_TRUE(replaceFile(path, "first"));
    ASSERT_TRUE(replaceFile(path, "second, longer"));
    EXPECT_EQ(readText(path), "second, longer");

    // A link where the file goes is refused, and its target left alone.
    writeText(dir / "target", "kept");
    const UnixLink link(dir / "target", dir / "link.json");
    ASSERT_TRUE(link.made());
    const Status refused = replaceFile(dir / "link.json", "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), (dir / "link.json") + " e um link; recusado");
    EXPECT_EQ(refused.error().stableCode(), "linkRefused");
    EXPECT_EQ(readText(dir / "target"), "kept");

    // A folder in the way: the new file is taken back; a missing folder.
    makeDirs(dir / "folder");
    EXPECT_FALSE(replaceFile(dir / "folder", "x"));
    EXPECT_FALSE(replaceFile(joinPath({dir.path(), "missing", "r.json"}), "x"));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder", "link.json", "r.json", "target"}));
}

TEST(TemporaryNameFor, NobodyCanGuessIt) {
    const std::string a = temporaryNameFor("C:\\r.json"), b = temporaryNameFor("C:\\r.json");
    EXPECT_NE(a, b);
    for (const std::string& name : {a, b}) {
        ASSERT_EQ(name.size(), std::string("C:\\r.json.").size() + 16 + 4) << name;
        EXPECT_TRUE(name.starts_with("C:\\r.json.") && name.ends_with(".tmp")) << name;
    }
}
