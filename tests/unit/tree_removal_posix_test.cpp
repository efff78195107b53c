// The walk that removes a tree, on POSIX: links, which it never follows, a
// file the system refuses to let go, a folder swapped for a link after the
// listing, and depth past every path limit.
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/paths.h"
#include "platform/restart_deletion.h"
#include "platform/tree_removal.h"
#include "platform/files.h"
#include "remove.h"
#include "removal_posix.h"
#include "remove_fixture.h"
#include "support.h"

using namespace removetest;

// The removal fixture, its tests named after this file.
class TreeRemovalPosix : public RemovePosix {};

TEST_F(TreeRemovalPosix, LinksAreRemovedAndNeverFollowed) {
    const std::string outside = dir / "outside";
    makeDirs(joinPath({outside, "inner"}));
    writeText(joinPath({outside, "inner", "keep.txt"}), "mine");
    writeText(dir / "keep-file.txt", "mine");
    const std::string tree = dir / "tree";
    makeDirs(joinPath({tree, "sub"}));
    std::filesystem::create_directory_symlink(outside, joinPath({tree, "sub", "to-folder"}));
    std::filesystem::create_symlink(dir / "keep-file.txt", joinPath({tree, "to-file"}));
    std::filesystem::create_symlink(dir / "nowhere", joinPath({tree, "dangling"}));
    // The candidate itself a link: the link goes, its target stays.
    const std::string linkRoot = dir / "link-root";
    std::filesystem::create_directory_symlink(outside, linkRoot);

    ASSERT_TRUE(removeTree(tree));
    ASSERT_TRUE(removeTree(linkRoot));
    EXPECT_FALSE(exists(tree));
    EXPECT_FALSE(exists(linkRoot));
    EXPECT_EQ(readText(joinPath({outside, "inner", "keep.txt"})), "mine");
    EXPECT_EQ(readText(dir / "keep-file.txt"), "mine");
}

// Wine answers "invalid name" (123) for such a path, which the Windows build
// cannot tell from a real one: only this build checks it.
TEST(RemoveTreePosix, APathRunningThroughAFileNamesNothing) {
    TempDir dir;
    writeText(dir / "plain", "x");
    EXPECT_TRUE(removeTree(joinPath({dir.path(), "plain", "below"})));
    EXPECT_TRUE(exists(dir / "plain"));
}

TEST_F(TreeRemovalPosix, AFailureInTheMiddleLeavesOnlyWhatResisted) {
    const std::string tree = dir / "tree";
    makeDirs(joinPath({tree, "a-sub"}));
    makeDirs(joinPath({tree, "z-sub"}));
    writeText(joinPath({tree, "a.txt"}), "x");
    writeText(joinPath({tree, "a-sub", "x.txt"}), "x");
    writeText(joinPath({tree, "z-sub", "y.txt"}), "x");
    makeDirs(joinPath({tree, "m-sub"}));
    writeText(joinPath({tree, "m-sub", "gone.txt"}), "x");
    const std::string heldPath = joinPath({tree, "m-sub", "held.txt"});
    ImmutableFile held(heldPath);
    REQUIRE_IMMUTABLE(held);

    const Status s = removeTree(tree);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().systemCode(), std::uint32_t(EPERM));
    EXPECT_EQ(s.error().text(), "unlink " + heldPath + ": Operation not permitted");
    EXPECT_EQ(namesIn(tree), std::vector<std::string>{"m-sub"});
    EXPECT_EQ(namesIn(joinPath({tree, "m-sub"})), std::vector<std::string>{"held.txt"});
}

namespace {

// The swap of the race: once the walk has listed `folder`, its entry `swapped`
// goes elsewhere and a link to `victim` takes its name.
struct Swap {
    std::string folder, swapped, movedTo, victim;
} swap;

void swapAfterListing(const std::string& folder) {
    if (folder != swap.folder) return;
    std::filesystem::rename(swap.swapped, swap.movedTo);
    std::filesystem::create_directory_symlink(swap.victim, swap.swapped);
}

class HookGuard {
public:
    explicit HookGuard(TreeListedHook hook) { setTreeListedHook(hook); }
    ~HookGuard() { setTreeListedHook(nullptr); }
};

}  // namespace

// A folder swapped for a link between its listing and its opening is never
// followed: the victim keeps everything, and the entry is reported.
TEST(RemoveTreePosix, AFolderSwappedForALinkAfterTheListingIsNotFollowed) {
    TempDir dir;
    const auto [victim, tree] = makeSwapScene(dir);
    swap = {tree, joinPath({tree, "sub"}), dir / "moved-sub", victim};
    HookGuard hook(swapAfterListing);

    const Status s = removeTree(tree);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), "mudou durante a remocao, nao removido: " + joinPath({tree, "sub"}));
    EXPECT_EQ(readText(joinPath({victim, "keep.txt"})), "mine");
    EXPECT_EQ(readText(joinPath({victim, "inner", "keep2.txt"})), "mine");
    EXPECT_FALSE(exists(joinPath({tree, "a.txt"})));
    EXPECT_TRUE(std::filesystem::is_symlink(joinPath({tree, "sub"})));
}

namespace {

// A chain of `depth` folders named "d" below `root`, made through
// descriptors: the whole path is longer than any path call accepts.
bool makeDeepTree(const std::string& root, int depth) {
    if (::mkdir(root.c_str(), 0755) != 0) return false;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; fd >= 0 && i < depth; ++i) {
        const int next = ::mkdirat(fd, "d", 0755) == 0 ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
    }
    if (fd < 0) return false;
    const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::close(fd);
    if (file < 0) return false;
    ::close(file);
    return true;
}

// Runs removeTree on a thread of its own with a small stack.
Status removeOnSmallStack(const std::string& path, size_t stackBytes) {
    struct Job {
        std::string path;
        std::optional<Status> result;
    } job{path, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackBytes);
    pthread_t thread;
    const int made = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* j = static_cast<Job*>(p);
            j->result = removeTree(j->path);
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (made != 0) return fail("pthread_create");
    pthread_join(thread, nullptr);
    return *job.result;
}

// The soft descriptor limit, lowered for one test.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lower = saved_;
        lower.rlim_cur = std::min<rlim_t>(soft, saved_.rlim_cur);
        ::setrlimit(RLIMIT_NOFILE, &lower);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

}  // namespace

// Depth costs neither stack nor descriptors: 3,000 levels on a 256 KiB stack
// with fewer descriptors allowed than there are levels.
TEST(RemoveTreePosix, ThreeThousandLevelsGoOnASmallStackAndFewDescriptors) {
    // In memory where there is such a folder: on a busy disk, 3,000 rmdir
    // calls wait seconds for the journal.
    std::optional<ScopedEnv> inMemory;
    if (::access("/dev/shm", W_OK) == 0) inMemory.emplace("TMPDIR", "/dev/shm");
    TempDir dir;
    const std::string root = dir / "deep";
    ASSERT_TRUE(makeDeepTree(root, 3000));
    DescriptorLimit limit(512);

    const Status s = removeOnSmallStack(root, 256 * 1024);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_FALSE(exists(root));
}
