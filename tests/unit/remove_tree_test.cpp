#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/paths.h"
#include "platform/tree_removal.h"
#include "platform/files.h"
#include "support.h"

namespace {

// Read-only in this platform's sense: the attribute on Windows, no write
// permission on POSIX.
void makeReadOnly(const std::string& path) {
    std::filesystem::permissions(fsPath(path), std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                                   std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
}

}  // namespace

TEST(RemoveTree, RemovesAFolderWithEverythingBelowIt) {
    TempDir dir;
    const std::string root = dir / "Corvimbra Tavrek";
    makeDirs(joinPath({root, "lib", "ext", "empty"}));
    writeText(joinPath({root, "corvimbra-tavrek.exe"}), "MZ");
    writeText(joinPath({root, "lib", "app.jar"}), "PK");
    writeText(joinPath({root, "lib", "ext", "Jo\xC3\xA3o.txt"}), "x");
    writeText(dir / "sibling.txt", "stays");

    ASSERT_TRUE(removeTree(root));
    EXPECT_FALSE(exists(root));
    EXPECT_EQ(readText(dir / "sibling.txt"), "stays");
}

TEST(RemoveTree, ASingleFileAndAMissingPathBothSucceed) {
    TempDir dir;
    const std::string file = dir / "Corvimbra.lnk";
    writeText(file, "x");
    ASSERT_TRUE(removeTree(file));
    EXPECT_FALSE(exists(file));
    EXPECT_TRUE(removeTree(file));
    EXPECT_TRUE(removeTree(joinPath({dir.path(), "no", "such", "folder"})));
}

TEST(RemoveTree, ReadOnlyFilesAndFoldersAreRemoved) {
    TempDir dir;
    const std::string root = dir / "ro";
    makeDirs(joinPath({root, "sub"}));
    writeText(joinPath({root, "a.txt"}), "x");
    writeText(joinPath({root, "sub", "b.txt"}), "x");
    makeReadOnly(joinPath({root, "a.txt"}));
    makeReadOnly(joinPath({root, "sub", "b.txt"}));
    makeReadOnly(joinPath({root, "sub"}));
    writeText(dir / "lone.txt", "x");
    makeReadOnly(dir / "lone.txt");

    ASSERT_TRUE(removeTree(root)) << removeTree(root).error().text();
    EXPECT_FALSE(exists(root));
    ASSERT_TRUE(removeTree(dir / "lone.txt"));
    EXPECT_FALSE(exists(dir / "lone.txt"));
}

TEST(RemoveTree, PathsPastTheOldLengthLimitWork) {
    TempDir dir;
    const std::string root = dir / "deep";
    std::string leaf = root;
    while (leaf.size() < 320) leaf = joinPath({leaf, std::string(40, 'd')});
    makeDirs(leaf);
    writeText(joinPath({leaf, "file.txt"}), "x");
    ASSERT_TRUE(exists(joinPath({leaf, "file.txt"})));

    const Status s = removeTree(root);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_FALSE(exists(root));
}

// Paths that would make the removal act elsewhere than where the caller
// meant: relative ones (the current folder), and one whose NUL would cut it
// short at the system call.
TEST(RemoveTree, RefusesPathsThatNameSomethingElse) {
    TempDir dir;
    const std::string victim = dir / "victim";
    makeDirs(victim);
    writeText(joinPath({victim, "keep.txt"}), "x");
    const std::string cut = victim + std::string(1, '\0') + "x";
    for (const std::string& p : {std::string(), std::string("relative-folder"), cut}) {
        EXPECT_FALSE(removeTree(p)) << p;
    }
    EXPECT_TRUE(exists(joinPath({victim, "keep.txt"})));
}
