// The removal on POSIX: links and files the system refuses to let go. An
// immutable file (chattr +i) stands in for a locked one: even root gets EPERM.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "paths.h"
#include "platform/deletion.h"
#include "platform/files.h"
#include "remove.h"
#include "remove_fixture.h"
#include "support.h"

using namespace removetest;

namespace {

bool setImmutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// An immutable file for the length of a test; the flag goes again before the
// temporary folder is cleaned up.
class ImmutableFile {
public:
    explicit ImmutableFile(std::string path) : path_(std::move(path)) {
        writeText(path_, "held");
        ok_ = setImmutable(path_, true);
    }
    ~ImmutableFile() { setImmutable(path_, false); }
    bool ok() const { return ok_; }

private:
    std::string path_;
    bool ok_ = false;
};

#define REQUIRE_IMMUTABLE(f) \
    if (!(f).ok()) GTEST_SKIP() << "this file system or user cannot set the immutable flag"

class RemovePosix : public RemoveFixture {};

}  // namespace

TEST_F(RemovePosix, LinksAreRemovedAndNeverFollowed) {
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

TEST_F(RemovePosix, AFailureInTheMiddleLeavesOnlyWhatResisted) {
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
    auto left = listDir(tree);
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ((*left)[0].name, "m-sub");
    auto inner = listDir(joinPath({tree, "m-sub"}));
    ASSERT_TRUE(inner);
    ASSERT_EQ(inner->size(), 1u);
    EXPECT_EQ((*inner)[0].name, "held.txt");
}

// Without a restart registration on this platform, a locked file ends as a
// failure, reported with why it resisted, after the whole retry schedule.
TEST_F(RemovePosix, LockedPathIsRetriedOnScheduleThenReportedWithItsOwnError) {
    const std::string path = dir / "held.txt";
    ImmutableFile held(path);
    REQUIRE_IMMUTABLE(held);

    const Candidate c{"file", path, "", false, false};
    const RemoveResult r = RemoveAll({c}, nullptr, {false, false}, log, {});
    EXPECT_EQ(pauses, kFullSchedule);
    EXPECT_EQ(r.Failed, std::vector<Candidate>{c});
    EXPECT_EQ(r.PendingReboot, 0);
    EXPECT_EQ(messages(capturedErr), std::vector<std::string>{"[ERRO] falha ao remover file: " + path + ": unlink " +
                                                           path + ": Operation not permitted"});
}

TEST_F(RemovePosix, OtherErrorsGoStraightToTheRegistration) {
    const std::string path = joinPath({dir.path(), std::string(300, 'n')});  // too long a name
    const RemoveOutcome out = removeFilesystem(path);
    EXPECT_TRUE(pauses.empty());
    EXPECT_FALSE(out.registered);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->systemCode(), std::uint32_t(ENAMETOOLONG));
}

TEST(PendingPosix, NoRestartRegistrationHere) {
    TempDir dir;
    const Status s = scheduleDeleteOnReboot(dir.path());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), "remocao no proximo reboot indisponivel nesta plataforma");
    EXPECT_TRUE(exists(dir.path()));
}
