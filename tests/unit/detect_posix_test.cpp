#include "detect/detect.h"
#include "detect/folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "logger.h"
#include "base/paths.h"
#include "platform/posix.h"
#include "support.h"

// Some file systems (older XFS, some network and FUSE ones) leave every d_type
// DT_UNKNOWN, so each entry is told by an lstat: links must still be links
// there, and detection must find exactly what it finds elsewhere.
TEST(DetectWithoutDirentTypes, SameCandidates) {
    TempDir tmp;
    const std::string pf = tmp / "pf", appdata = tmp / "appdata", elsewhere = tmp / "elsewhere";
    makeDirs(joinPath({pf, "Corvimbra Tavrek"}));
    makeDirs(joinPath({pf, "Tavrek", "Corvimbra Desktop"}));
    makeDirs(joinPath({appdata, "Corvimbra-Tavrek"}));
    makeDirs(joinPath({elsewhere, "Corvimbra"}));
    writeText(joinPath({pf, "corvimbra tavrek.txt"}), "a file, not a folder");
    writeText(joinPath({elsewhere, "file"}), "");
    // Entries named like ours that are not folders: links to a folder, to a
    // file and to nothing, and a named pipe.
    ASSERT_EQ(::symlink(elsewhere.c_str(), joinPath({pf, "tavrek-signer"}).c_str()), 0);
    ASSERT_EQ(::symlink(joinPath({elsewhere, "Corvimbra"}).c_str(), joinPath({pf, "Tavrek", "Corvimbra Link"}).c_str()),
              0);
    ASSERT_EQ(::symlink(joinPath({elsewhere, "file"}).c_str(), joinPath({appdata, "corvimbratavrek"}).c_str()), 0);
    ASSERT_EQ(::symlink(joinPath({elsewhere, "none"}).c_str(), joinPath({appdata, "corvimbra tavrek"}).c_str()), 0);
    ASSERT_EQ(::mkfifo(joinPath({pf, "corvimbra-tavrek"}).c_str(), 0600), 0);

    Config cfg;
    cfg.DirPatterns = {"corvimbra tavrek", "corvimbra-tavrek", "corvimbratavrek", "tavrek-signer"};
    const RootMap roots = {{RootCategory::ProgramFiles, {pf}}, {RootCategory::UserData, {appdata, pf}}};
    const std::vector<Candidate> expected = {
        {CandidateKind::Dir, joinPath({appdata, "Corvimbra-Tavrek"}), "instalacao/residuo do Corvimbra", true, false},
        {CandidateKind::Dir, joinPath({pf, "Corvimbra Tavrek"}), "instalacao/residuo do Corvimbra", true, false},
        {CandidateKind::Dir, joinPath({pf, "Corvimbra Tavrek"}), "instalacao/residuo do Corvimbra", false, true},
        {CandidateKind::Dir, joinPath({pf, "Tavrek", "Corvimbra Desktop"}), "layout legado Tavrek", false, true},
    };
    EXPECT_EQ(detectDirs(cfg, roots), expected);
    FolderListings withoutTypes(listFolderWithoutDirentTypes);
    EXPECT_EQ(detectDirs(cfg, roots, withoutTypes), expected);
}

// One folder reached under two names (the user's application data is a link
// into Program Files): one candidate, Program Files whatever root found it.
TEST(DetectByFinalPath, OneObjectUnderTwoNamesIsOneProtectedCandidate) {
    TempDir tmp;
    const std::string pf = tmp / "pf", appdata = tmp / "appdata", empty = tmp / "empty";
    makeDirs(joinPath({pf, "Corvimbra Tavrek"}));
    makeDirs(empty);
    ASSERT_EQ(::symlink(pf.c_str(), appdata.c_str()), 0);
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [name, value] : isolatedRoots(empty)) env.push_back(std::make_unique<ScopedEnv>(name, *value));
    for (const char* name : {"ProgramFiles", "ProgramW6432"}) env.push_back(std::make_unique<ScopedEnv>(name, pf));
    env.push_back(std::make_unique<ScopedEnv>("APPDATA", appdata));

    Config cfg = DefaultConfig();
    cfg.HostsEntries = {};
    clearCaptured();
    Logger log(std::nullopt, "", captureOut, captureErr);
    const std::vector<Candidate> found = Detect(cfg, nullptr, log).candidates;
    const std::vector<Candidate> expected = {
        {CandidateKind::Dir, joinPath({appdata, "Corvimbra Tavrek"}), "instalacao/residuo do Corvimbra", true, true},
    };
    EXPECT_EQ(found, expected);
    const KeepRule releasedUserData{.removeUserData = true};
    EXPECT_EQ(releasedUserData.keeps(found.at(0)), Protection::ProgramFiles);
}
