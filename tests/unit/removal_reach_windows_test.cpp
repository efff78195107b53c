// What a user does to his own folders between detection and removal, under
// Wine: a folder on a candidate's way swapped for a link (a Unix symbolic
// link made from the Linux side stands for a junction) while the run waits
// for a held file. The run must reach nothing but what detection found.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/paths.h"
#include "detect/detect.h"
#include "logger.h"
#include "profiles.h"
#include "remove.h"
#include "removal_windows.h"
#include "support.h"
#include "unix_side.h"

using namespace removetest;

namespace {

// At the engine's first pause each folder moves away and a Unix link to its
// victim takes its name.
struct Swap {
    std::string folder, movedTo, victim;
};
std::vector<Swap> swaps;
std::vector<std::unique_ptr<UnixLink>> links;

void swapAtFirstPause(std::chrono::milliseconds d) {
    recordPause(d);
    if (!links.empty()) return;
    for (const Swap& s : swaps) {
        if (!MoveFileW(wide(s.folder).c_str(), wide(s.movedTo).c_str())) return;
        links.push_back(std::make_unique<UnixLink>(s.victim, s.folder));
    }
}

class RemovalReach : public RemoveWindows {
protected:
    ~RemovalReach() override {
        setRemoveSleep(nullptr);
        links.clear();
        swaps.clear();
    }
};

const CandidateOutcome* outcomeOf(const RemoveResult& r, const std::string& path) {
    for (const CandidateOutcome& o : r.Outcomes) {
        if (o.Item.Path == path) return &o;
    }
    return nullptr;
}

}  // namespace

// The user holds a file in his first Start Menu group; while the run waits
// for it he moves his Programs folder away and links its name to Program
// Files, and his desktop to another desktop. The second group's name then
// leads to the installation the run keeps, and the desktop shortcut's to
// another program's shortcut; the first group is no longer at its path. Each
// of the three fails as a changed path, and nothing outside his folders is
// touched or left to the restart.
TEST_F(RemovalReach, AParentSwappedForALinkAfterDetectionStopsItsCandidates) {
    if (unixPath(dir.path()).empty()) GTEST_SKIP() << "the swap is made with a Unix link";
    const std::string machine = dir / "machine", empty = dir / "empty", profile = dir / "user";
    const std::string pf = joinPath({machine, "Program Files"});
    const std::string installed = joinPath({pf, "Corvimbra Tavrek"});
    const std::string otherDesktop = joinPath({machine, "Other Desktop"});
    const std::string roaming = joinPath({profile, "AppData", "Roaming"});
    const std::string programs = startMenuPrograms(roaming);
    const std::string desktop = joinPath({profile, "Desktop"});
    const std::string first = joinPath({programs, "Corvimbra Assinador"});
    const std::string second = joinPath({programs, "Corvimbra Tavrek"});
    const std::string shortcut = joinPath({desktop, "Corvimbra Tavrek.lnk"});
    makeDirs(joinPath({installed, "bin"}));
    writeText(joinPath({installed, "bin", "signer.jar"}), "kept");
    makeDirs(otherDesktop);
    writeText(joinPath({otherDesktop, "Corvimbra Tavrek.lnk"}), "another program's");
    makeDirs(first);
    makeDirs(second);
    makeDirs(desktop);
    makeDirs(empty);
    writeText(joinPath({second, "Assinador.lnk"}), "L");
    writeText(shortcut, "L");
    HeldFile held(joinPath({first, "held.lnk"}), dir / "held.marker");
    ASSERT_TRUE(held.held());

    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [name, value] : isolatedRoots(empty)) env.push_back(std::make_unique<ScopedEnv>(name, *value));
    for (const char* name : {"ProgramFiles", "ProgramW6432"}) env.push_back(std::make_unique<ScopedEnv>(name, pf));
    env.push_back(std::make_unique<ScopedEnv>("APPDATA", roaming));
    env.push_back(std::make_unique<ScopedEnv>("USERPROFILE", profile));
    Config cfg = DefaultConfig();
    cfg.HostsEntries = {};
    const std::vector<Candidate> found = Detect(cfg, nullptr, log, UserScope{}).candidates;
    for (const std::string& path : {installed, first, second, shortcut}) {
        ASSERT_TRUE(std::ranges::any_of(found, [&](const Candidate& c) { return c.Path == path; })) << path;
    }
    for (const Candidate& c : found) EXPECT_TRUE(c.Seen.at) << "detection saw what it found: " << c.String();

    swaps = {{programs, programs + ".old", pf}, {desktop, desktop + ".old", otherDesktop}};
    setRemoveSleep(swapAtFirstPause);
    const RemoveResult r = RemoveAll(found, nullptr, {false, true}, log, {});
    ASSERT_EQ(links.size(), 2u);
    ASSERT_TRUE(links[0]->made() && links[1]->made());

    EXPECT_EQ(readText(joinPath({installed, "bin", "signer.jar"})), "kept");
    EXPECT_EQ(readText(joinPath({otherDesktop, "Corvimbra Tavrek.lnk"})), "another program's");
    EXPECT_EQ(outcomeOf(r, installed)->Outcome, RemovalOutcome::Preserved);
    for (const std::string& path : {first, second, shortcut}) {
        const CandidateOutcome* o = outcomeOf(r, path);
        ASSERT_TRUE(o) << path;
        EXPECT_EQ(o->Outcome, RemovalOutcome::Failed) << path;
        EXPECT_EQ(o->ErrorCode, "pathChanged") << path << ": " << o->Error;
    }
    EXPECT_TRUE(exists(joinPath({programs + ".old", "Corvimbra Assinador", "held.lnk"})));
    EXPECT_TRUE(exists(joinPath({programs + ".old", "Corvimbra Tavrek", "Assinador.lnk"})));
    EXPECT_TRUE(exists(joinPath({desktop + ".old", "Corvimbra Tavrek.lnk"})));
    EXPECT_EQ(pauses.size(), 1u) << "a changed path is not retried";
    EXPECT_EQ(renames.added(), std::vector<std::string>{});
}
