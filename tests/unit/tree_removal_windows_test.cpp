// The walk that removes a tree, under Wine: Unix links, which it never
// follows, a folder or file swapped for a link after the listing, and depth.
#include "platform/tree_removal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/paths.h"
#include "platform/files.h"
#include "platform/restart_deletion.h"
#include "platform/win.h"
#include "remove.h"
#include "removal_windows.h"
#include "support.h"
#include "unix_side.h"

using namespace removetest;

// The removal fixture, its tests named after this file.
class TreeRemovalWindows : public RemoveWindows {};

// Wine shows a Unix symbolic link to a folder as a reparse point of tag 0,
// and one to a file as the file itself (same file ID); it deletes through
// either. Both links stay, their targets are never touched, and no entry is
// registered that the restart might delete through them.
TEST_F(TreeRemovalWindows, UnixLinksStayAndTheirTargetsAreUntouched) {
    if (unixPath(dir.path()).empty()) GTEST_SKIP() << "Unix links exist only under Wine";
    const std::string outside = dir / "outside";
    makeDirs(joinPath({outside, "inner"}));
    writeText(joinPath({outside, "inner", "keep.txt"}), "mine");
    writeText(dir / "keep-file.txt", "mine too");
    const std::string emptyOutside = dir / "empty-outside";
    makeDirs(emptyOutside);
    const std::string tree = dir / "tree";
    makeDirs(joinPath({tree, "sub"}));
    writeText(joinPath({tree, "a.txt"}), "x");
    writeText(joinPath({tree, "sub", "b.txt"}), "x");
    UnixLink toFolder(outside, joinPath({tree, "sub", "to-outside"}));
    UnixLink toFile(dir / "keep-file.txt", joinPath({tree, "to-file.txt"}));
    UnixLink toEmpty(emptyOutside, joinPath({tree, "to-empty"}));
    const std::string rootLink = dir / "root-link";
    UnixLink asRoot(outside, rootLink);
    const std::string rootFileLink = dir / "root-file-link.txt";
    UnixLink asRootFile(dir / "keep-file.txt", rootFileLink);
    ASSERT_TRUE(toFolder.made() && toFile.made() && toEmpty.made() && asRoot.made() && asRootFile.made());

    const Status s = removeTree(tree);
    ASSERT_FALSE(s);
    EXPECT_FALSE(exists(joinPath({tree, "a.txt"})));
    EXPECT_FALSE(exists(joinPath({tree, "sub", "b.txt"})));
    const Status s2 = removeTree(rootLink);
    ASSERT_FALSE(s2);
    EXPECT_EQ(s2.error().systemCode(), std::uint32_t(ERROR_REPARSE_TAG_INVALID));
    const Status s3 = removeTree(rootFileLink);
    ASSERT_FALSE(s3);
    EXPECT_EQ(s3.error().text(), "mudou durante a remocao, nao removido: " + rootFileLink);

    // The tree is the user's: its folder alone could be registered, and the
    // restart would leave it while the links are in it: a failure. The links
    // themselves are never registered.
    const std::vector<Candidate> cs = {{CandidateKind::Dir, tree, "", false, false},
                                       {CandidateKind::Dir, rootLink, "", false, false},
                                       {CandidateKind::File, rootFileLink, "", false, false}};
    const RemoveResult r = RemoveAll(cs, nullptr, {true, true}, log, {});
    EXPECT_EQ(r.PendingReboot, 0);
    EXPECT_EQ(r.Failed, cs);
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(renames.added(), std::vector<std::string>{});

    EXPECT_EQ(readText(joinPath({outside, "inner", "keep.txt"})), "mine");
    EXPECT_EQ(readText(dir / "keep-file.txt"), "mine too");
    EXPECT_TRUE(exists(emptyOutside));
}

namespace {

// The race: once the walk has listed `folder`, its subfolder `swapped` moves
// away and a Unix link to `victim` takes its name.
struct Swap {
    std::string folder, swapped, movedTo, victim;
    std::optional<UnixLink> link;
} swap;

void swapAfterListing(const std::string& folder) {
    if (folder != swap.folder || swap.link) return;
    if (!MoveFileW(wide(swap.swapped).c_str(), wide(swap.movedTo).c_str())) return;
    swap.link.emplace(swap.victim, swap.swapped);
}

class HookGuard {
public:
    explicit HookGuard(TreeListedHook hook) { setTreeListedHook(hook); }
    ~HookGuard() {
        setTreeListedHook(nullptr);
        swap.link.reset();
    }
};

// Removes `tree` while its entry `name`, once listed, moves to `movedTo` and
// a Unix link to `victim` takes its place: the removal fails on that entry.
void removeWithSwap(const std::string& tree, const std::string& name, const std::string& movedTo,
                    const std::string& victim) {
    HookGuard hook(swapAfterListing);
    swap.folder = tree;
    swap.swapped = joinPath({tree, name});
    swap.movedTo = movedTo;
    swap.victim = victim;
    const Status s = removeTree(tree);
    ASSERT_TRUE(swap.link && swap.link->made());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), "mudou durante a remocao, nao removido: " + swap.swapped);
}

}  // namespace

// Under Wine a link in place of a listed folder opens as its target whatever
// the flags: only the file ID and the final path tell that it is not the
// folder listed. The victim keeps everything and the entry is reported.
TEST_F(TreeRemovalWindows, AFolderSwappedForALinkAfterTheListingIsNotFollowed) {
    if (unixPath(dir.path()).empty()) GTEST_SKIP() << "the swap is made with a Unix link";
    const auto [victim, tree] = makeSwapScene(dir);
    removeWithSwap(tree, "sub", dir / "moved-sub", victim);
    EXPECT_EQ(readText(joinPath({victim, "keep.txt"})), "mine");
    EXPECT_EQ(readText(joinPath({victim, "inner", "keep2.txt"})), "mine");
    EXPECT_FALSE(exists(joinPath({tree, "a.txt"})));
    EXPECT_TRUE(exists(joinPath({dir.path(), "moved-sub", "deeper", "x.txt"})));
}

// A link to a file opens under Wine as the file it names, with that file's ID
// and attributes: only its final path tells it apart. The file behind it keeps
// its contents, the entry is reported, and the rest of the tree goes.
TEST_F(TreeRemovalWindows, AFileSwappedForALinkAfterTheListingIsNotDeleted) {
    if (unixPath(dir.path()).empty()) GTEST_SKIP() << "the swap is made with a Unix link";
    const auto [victim, tree] = makeSwapScene(dir);
    removeWithSwap(tree, "a.txt", dir / "moved-a.txt", joinPath({victim, "keep.txt"}));
    EXPECT_EQ(readText(joinPath({victim, "keep.txt"})), "mine");
    EXPECT_FALSE(exists(joinPath({tree, "sub"})));
    EXPECT_EQ(readText(dir / "moved-a.txt"), "x");
}

// 1,500 nested folders, a path of about 3,000 characters, go completely.
TEST(RemoveTreeWine, FifteenHundredLevelsAreRemovedCompletely) {
    TempDir dir;
    if (unixPath(dir.path()).empty()) GTEST_SKIP() << "the tree is made from the Linux side";
    const std::string root = dir / "deep";
    std::string chain = "d";
    for (int i = 1; i < 1500; ++i) chain += "/d";
    ASSERT_TRUE(runUnixShell("mkdir " + shellQuote(unixPath(root)) + " && cd " + shellQuote(unixPath(root)) +
                                 " && mkdir -p " + chain + " && echo x > " + chain + "/bottom.txt",
                             dir / "made"));
    const Status s = removeTree(root);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_FALSE(exists(root));
}

