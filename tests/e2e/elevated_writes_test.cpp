// Where an elevated run writes its log and report (under Wine every run is
// elevated; natively the tests run as root): a log file that another user
// put first in a folder anyone may change is never written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "base/paths.h"
#include "support.h"

namespace {

class ElevatedWrites : public ::testing::Test {
protected:
    void SetUp() override {
        makeDirs(open_);
        makeDirs(own_);
        setUnixMode(open_, 0777);  // C:\Windows\Temp's "Users: create files and folders"
        setUnixMode(own_, 0755);
    }
    void TearDown() override { setUnixMode(open_, 0755); }

    SpawnResult dryRun(const std::string& log, const std::string& report) const {
        std::vector<std::string> args = {"--dry-run", "--log=" + log};
        if (!report.empty()) args.push_back("--report=" + report);
        return spawnProgram(programPath(), args, {.env = isolatedRoots(empty_)});
    }

    TempDir dir_;
    std::string open_ = dir_ / "aberta";
    std::string own_ = dir_ / "propria";
    std::string empty_ = dir_ / "vazia";
};

}  // namespace

// A log file that another user put first, which would be appended to and
// stay that user's (read, changed, held open): refused before anything is
// written. A report there is no such danger: the run writes its own under a
// new name and renames it over whatever had the name.
TEST_F(ElevatedWrites, ALogPutFirstInAFolderOthersMayChangeIsRefused) {
    const std::string planted = "linha de outro usuario\n";
    const std::string log = joinPath({open_, "pre.log"});
    writeText(log, planted);
    const SpawnResult r = dryRun(log, "");
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "erro: " + log + " ja existe e pode ter sido posto ou alterado por outro usuario (" + open_ +
                         "); uma execucao elevada nao grava nele: indique um arquivo numa pasta protegida\n");
    EXPECT_EQ(readText(log), planted);

    const std::string report = joinPath({open_, "pre.json"});
    writeText(report, planted);
    const SpawnResult replaced = dryRun(joinPath({own_, "run.log"}), report);
    EXPECT_EQ(replaced.exitCode, 0) << replaced.out << replaced.err;
    const nlohmann::json doc = nlohmann::json::parse(readText(report), nullptr, false);
    EXPECT_EQ(doc.is_object() ? doc["result"] : nlohmann::json(), "dryRun") << readText(report);
}

// A folder at the report's name ends every run with 2 before it starts, as
// any report that cannot be written does: what an agent's line avoids by
// writing into a folder that only administrators may change.
TEST_F(ElevatedWrites, AFolderAtTheReportsNameEndsTheRunBeforeItStarts) {
    const std::string report = joinPath({open_, "relatorio.json"});
    makeDirs(report);
    const std::string log = joinPath({own_, "run.log"});
    const SpawnResult r = dryRun(log, report);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    const std::vector<std::string> lines = messages(readText(log));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("[ERRO] nao foi possivel gravar o relatorio " + report)) << lines.back();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "nada a remover (RF-09)"), 0);
}

// New names in the same folder are created by the run itself, and stay its
// own; a log of a folder only the run's own account may change is appended.
TEST_F(ElevatedWrites, NewFilesInAFolderOthersMayChangeAreCreatedByTheRun) {
    const std::string log = joinPath({open_, "novo.log"});
    const std::string report = joinPath({open_, "novo.json"});
    const SpawnResult r = dryRun(log, report);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(readText(log).find("nada a remover (RF-09)"), std::string::npos);
    const nlohmann::json doc = nlohmann::json::parse(readText(report), nullptr, false);
    EXPECT_EQ(doc.is_object() ? doc["result"] : nlohmann::json(), "dryRun") << readText(report);

    const std::string kept = joinPath({own_, "run.log"});
    writeText(kept, "linha anterior\n");
    const SpawnResult again = dryRun(kept, "");
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_TRUE(readText(kept).starts_with("linha anterior\n"));
    EXPECT_NE(readText(kept).find("nada a remover (RF-09)"), std::string::npos);
}
