#include "platform/tree_removal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/paths.h"
#include "platform/files.h"
#include "support.h"
#include "unix_side.h"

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

namespace {

// What a user may do to his own folders between detection and removal.
enum class Change { None, NameGone, ObjectReplaced, FolderRemade, FolderLinked, FolderGone };

void makeCandidate(const std::string& path, bool folder) {
    if (folder) {
        makeDirs(joinPath({path, "bin"}));
        writeText(joinPath({path, "bin", "a.jar"}), "x");
    } else {
        makeDirs(joinPath({path, ".."}));
        writeText(path, "x");
    }
}

}  // namespace

// The removal acts only on the objects detection saw, reached with no link
// on the way: a folder of the way renamed and made anew, or swapped for a
// link (to another program's folder holding the same name), and an entry
// replaced, are each a changed path, and nothing is removed. Only a name gone
// from the very folder detection saw counts as removed.
TEST(RemoveTree, OnlyWhatDetectionSawIsReached) {
    const struct {
        const char* what;
        Change change;
        bool removed;  // else pathChanged, and both the old and the new objects stay
    } cases[] = {
        {"nothing changed", Change::None, true},
        {"the entry gone", Change::NameGone, true},
        {"the entry made anew", Change::ObjectReplaced, false},
        {"its folder renamed and made anew", Change::FolderRemade, false},
        {"its folder swapped for a link", Change::FolderLinked, false},
        {"its folder renamed away", Change::FolderGone, false},
    };
    for (const auto& c : cases) {
        for (const bool folder : {true, false}) {
            const std::string what = std::string(c.what) + (folder ? " (folder)" : " (file)");
            TempDir dir;
            const std::string programs = dir / "Programs", moved = dir / "Programs.old";
            const std::string name = folder ? "Corvimbra Tavrek" : "Corvimbra Tavrek.lnk";
            const std::string candidate = joinPath({programs, name});
            const std::string victim = joinPath({dir / "Program Files", name});
            makeCandidate(candidate, folder);
            makeCandidate(victim, folder);
            const std::optional<SeenAt> seen = seenAt(candidate);
            ASSERT_TRUE(seen) << what;
            std::optional<UnixLink> link;
            switch (c.change) {
                case Change::None: break;
                case Change::NameGone: std::filesystem::remove_all(fsPath(candidate)); break;
                case Change::ObjectReplaced:
                    std::filesystem::rename(fsPath(candidate), fsPath(dir / "elsewhere"));
                    makeCandidate(candidate, folder);
                    break;
                case Change::FolderRemade:
                    std::filesystem::rename(fsPath(programs), fsPath(moved));
                    makeCandidate(candidate, folder);
                    break;
                case Change::FolderLinked:
                    std::filesystem::rename(fsPath(programs), fsPath(moved));
                    link.emplace(dir / "Program Files", programs);
                    if (!link->made()) continue;  // Windows itself: no Unix side to make one
                    break;
                case Change::FolderGone: std::filesystem::rename(fsPath(programs), fsPath(moved)); break;
            }

            const Status s = removeTree(candidate, seen);
            EXPECT_EQ(bool(s), c.removed) << what;
            if (!s) {
                EXPECT_EQ(s.error().stableCode(), "pathChanged") << what << ": " << s.error().text();
                EXPECT_TRUE(s.error().text().starts_with("o caminho mudou desde a deteccao: ")) << s.error().text();
            }
            EXPECT_TRUE(exists(victim)) << what;
            if (c.change == Change::None) {
                EXPECT_FALSE(exists(candidate)) << what;
            }
            if (c.change == Change::ObjectReplaced || c.change == Change::FolderRemade) {
                EXPECT_TRUE(exists(candidate)) << what;
            }
            if (c.change == Change::FolderRemade || c.change == Change::FolderLinked || c.change == Change::FolderGone) {
                EXPECT_TRUE(exists(joinPath({moved, name}))) << what;
            }
            // Without what detection saw, only a link on the way stops the
            // removal; a path that leads nowhere is gone.
            if (c.change == Change::FolderGone) {
                EXPECT_TRUE(removeTree(candidate)) << what;
            }
            if (c.change == Change::FolderLinked) {
                const Status unseen = removeTree(candidate);
                ASSERT_FALSE(unseen) << what;
                EXPECT_EQ(unseen.error().stableCode(), "pathChanged") << what;
                EXPECT_TRUE(exists(victim)) << what;
            }
        }
    }
}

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
