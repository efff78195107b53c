#include "candidate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Candidate dir(bool programFiles, bool userData) { return {CandidateKind::Dir, "C:\\x", "", userData, programFiles}; }

}  // namespace

TEST(CandidateCounts, FormatCountsUsesTheFixedOrder) {
    using K = CandidateKind;
    const struct {
        std::vector<CandidateKind> kinds;
        std::string want;
    } cases[] = {
        {{}, "nenhum"},
        {{K::Regkey, K::Dir, K::Dir}, "dir: 2, regkey: 1"},
        {{K::Hosts, K::Shortcut, K::Regkey, K::File, K::Dir}, "dir: 1, file: 1, shortcut: 1, regkey: 1, hosts: 1"},
        {{K::Task, K::Regvalue, K::Hosts, K::Regvalue}, "hosts: 1, regvalue: 2, task: 1"},
        {{K::Certificate, K::Hosts, K::Certificate, K::Dir}, "dir: 1, hosts: 1, certificate: 2"},
        {{K::Certificate, K::Task, K::Regvalue, K::Dir}, "dir: 1, regvalue: 1, task: 1, certificate: 1"},
    };
    for (const auto& c : cases) {
        std::vector<Candidate> list;
        for (const CandidateKind k : c.kinds) list.push_back({k, "p", "", false, false});
        const auto counts = countByKind(list);
        EXPECT_EQ(formatCounts(counts), c.want);
        int total = 0;
        for (const auto& [kind, n] : counts) total += n;
        EXPECT_EQ(total, static_cast<int>(c.kinds.size()));
    }
}

TEST(CandidateCounts, PreservedCountsFollowTheOptions) {
    const std::vector<Candidate> list = {dir(true, false), dir(true, false), dir(false, true), dir(false, false)};
    KeepRule keep;
    EXPECT_EQ(keep.count(list, Protection::ProgramFiles), 2);
    EXPECT_EQ(keep.count(list, Protection::UserData), 1);
    EXPECT_EQ(keep.count(list, Protection::None), 1);
    keep.removeProgramFiles = true;
    EXPECT_EQ(keep.count(list, Protection::ProgramFiles), 0);
    EXPECT_EQ(keep.count(list, Protection::UserData), 1);
    keep.removeUserData = true;
    EXPECT_EQ(keep.count(list, Protection::UserData), 0);
    EXPECT_EQ(keep.count(list, Protection::None), 4);
    // The user-data question names every user-data folder the options keep.
    EXPECT_EQ(KeepRule{}.count(list, Protection::UserData), 1);
}
