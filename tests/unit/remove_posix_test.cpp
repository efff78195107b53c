// The removal engine on POSIX: a locked file (an immutable one stands in)
// retried on schedule, then reported with its own error; other errors at once.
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

// Without a restart registration on this platform, a locked file ends as a
// failure, reported with why it resisted, after the whole retry schedule.
TEST_F(RemovePosix, LockedPathIsRetriedOnScheduleThenReportedWithItsOwnError) {
    const std::string path = dir / "held.txt";
    ImmutableFile held(path);
    REQUIRE_IMMUTABLE(held);

    const Candidate c{CandidateKind::File, path, "", false, false};
    const RemoveResult r = RemoveAll({c}, nullptr, {false, false}, log, {});
    EXPECT_EQ(pauses, kFullSchedule);
    EXPECT_EQ(r.Failed, std::vector<Candidate>{c});
    EXPECT_EQ(r.PendingReboot, 0);
    EXPECT_EQ(messages(capturedErr), std::vector<std::string>{"[ERRO] falha ao remover file: " + path + ": unlink " +
                                                           path + ": Operation not permitted"});
}

TEST_F(RemovePosix, OtherErrorsGoStraightToTheRegistration) {
    const std::string path = joinPath({dir.path(), std::string(300, 'n')});  // too long a name
    const Removal out = removeFilesystem(path);
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(out.outcome, RemovalOutcome::Failed);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->systemCode(), std::uint32_t(ENAMETOOLONG));
}
