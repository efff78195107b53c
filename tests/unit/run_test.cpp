/*
 * Checks the small decisions around a run that need no real removal: the mode's name, the counts
 * shown by kind, which candidates the options keep, and how typed answers are read. Candidates are
 * built in memory and answers come from string streams, so nothing on the machine is touched.
 */
#include "run_summary.h"

#include <gtest/gtest.h>

#include <sstream>

#include "questions.h"

namespace {

// The parameters come in the opposite order to the fields: the candidate stores the user-data flag
// first, then the program-files one.
Candidate dir(bool programFiles, bool userData) { return {"dir", "C:\\x", "", userData, programFiles}; }

}  // namespace

// The options are switched on one after another and never cleared, so each step shows the newer
// one winning over those already set: CheckKill over DryRun over Yes.
TEST(Run, ModeNameTakesTheFirstMatchingRow) {
    Options o;
    EXPECT_EQ(modeName(o), "interativo");
    o.Yes = true;
    EXPECT_EQ(modeName(o), "desatendido (--yes)");
    o.DryRun = true;
    EXPECT_EQ(modeName(o), "detecao (dry-run)");
    o.CheckKill = true;
    EXPECT_EQ(modeName(o), "inspecao de processos (--check-kill)");
}

// The order of the input does not matter, and kinds match by exact case: "DIR" is unknown. A list
// with unknown kinds only reads "nenhum", like an empty one.
TEST(Run, FormatCountsUsesTheFixedOrderAndHidesUnknownKinds) {
    const struct {
        std::vector<std::string> kinds;
        std::string want;
    } cases[] = {
        {{}, "nenhum"},
        {{"regkey", "dir", "dir"}, "dir: 2, regkey: 1"},
        {{"hosts", "shortcut", "regkey", "file", "dir"}, "dir: 1, file: 1, shortcut: 1, regkey: 1, hosts: 1"},
        {{"weird", "DIR"}, "nenhum"},
        {{"weird", "file"}, "file: 1"},
    };
    for (const auto& c : cases) {
        std::vector<Candidate> list;
        for (const auto& k : c.kinds) list.push_back({k, "p", "", false, false});
        const auto counts = countByKind(list);
        EXPECT_EQ(formatCounts(counts), c.want);
        int total = 0;
        for (const auto& [kind, n] : counts) total += n;
        EXPECT_EQ(total, static_cast<int>(c.kinds.size())) << "unknown kinds are counted, not shown";
    }
}

// Every candidate falls under exactly one protection, so the counts add up to four. Lifting a
// protection moves its folders to None: 1 at first, then 4 once both options are set.
TEST(Run, PreservedCountsFollowTheOptions) {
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

// Yes is s, sim, y or yes in either case, with surrounding blanks and a carriage return ignored;
// anything else is no, "si" and empty input included. The last line needs no newline, as "YES"
// shows.
TEST(Questions, AskYesNoAnswers) {
    const struct {
        const char* input;
        bool yes;
    } cases[] = {
        {"s\n", true},        {"S\n", true},     {"  sim \t\n", true}, {"Yes\n", true}, {"y\r\n", true},
        {"YES", true},        {"n\n", false},    {"nao\n", false},     {"si\n", false}, {"\n", false},
        {"", false},          {"s i\n", false},  {"sim sim\n", false},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.input);
        AnswerReader reader(in);
        EXPECT_EQ(askYesNo(reader), c.yes) << '"' << c.input << '"';
    }
}

TEST(Questions, OneReaderServesBothQuestions) {
    std::istringstream in("s\nsim\n");
    AnswerReader reader(in);
    // Had this call consumed a line, only one yes would be left and the second question below
    // would fail.
    EXPECT_TRUE(confirm(reader, 0)) << "nothing to confirm: yes without reading";
    EXPECT_TRUE(askYesNo(reader));
    EXPECT_TRUE(askYesNo(reader));
    EXPECT_FALSE(askYesNo(reader)) << "end of input is no";
}
