/*
 * Checks the JSON text of a run report and the timestamps with offset that go into it. The main
 * test fills a report in the order a run would: removal outcomes and processes go into one
 * RunReport, reportJson turns it into text together with the closing facts, and the parsed text is
 * compared member by member. The same report is then reused for the start-of-run and config-error
 * states, so the later steps depend on what the earlier ones left in it.
 */
#include "report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// The offset is given in minutes and printed as signed hours and minutes. The sign belongs to the
// whole offset: -570 is -(9 * 60 + 30), so it must read -09:30, and zero is written +00:00. The
// clock fields are printed as given, not shifted by the offset.
TEST(IsoTimestamp, CarriesTheOffsetWithItsSign) {
    const struct {
        ZonedTime t;
        const char* text;
    } cases[] = {
        {{{2026, 12, 16, 10, 4, 5}, -180}, "2026-12-16T10:04:05-03:00"},
        {{{2026, 1, 2, 3, 4, 5}, 0}, "2026-01-02T03:04:05+00:00"},
        {{{2026, 6, 30, 23, 59, 59}, 330}, "2026-06-30T23:59:59+05:30"},
        {{{2026, 6, 30, 0, 0, 0}, -570}, "2026-06-30T00:00:00-09:30"},
    };
    for (const auto& c : cases) EXPECT_EQ(isoTimestamp(c.t), c.text);
}

TEST(ReportJson, OutcomesCountsAndTextThatIsNotUtf8) {
    RunReport report{.StartedAt = "2026-12-16T10:04:05-03:00",
                     .Arguments = {"--yes"},
                     .RunMode = Mode::Unattended,
                     .LogPath = "C:\\Windows\\Temp\\d.log",
                     .Result = RunResult::PartialFailure,
                     .Warnings = {"nao foi possivel ler o arquivo hosts: x"}};
    // The bytes ED A0 80 would encode U+D800, which UTF-8 does not allow. Such a path must still
    // give a parsable report, not make the JSON writer fail.
    const Candidate held{CandidateKind::Dir, "C:\\a\xED\xA0\x80", "", false, false};  // an unpaired surrogate, as WTF-8
    const Candidate kept{CandidateKind::Dir, "C:\\Program Files\\Corvimbra Tavrek", "", false, true};
    // Each outcome holds the candidate, what happened to it, the error text and the error code.
    // The trailing flag, set on the fourth entry only, marks a restart registration that deletes
    // the folder only if it is empty.
    recordRemoval(report, RemoveResult{.Outcomes = {{held, RemovalOutcome::Failed, "acesso negado", "5"},
                                                    {kept, RemovalOutcome::Preserved, "", ""},
                                                    {held, RemovalOutcome::PendingRestart, "", ""},
                                                    {kept, RemovalOutcome::PendingRestart, "", "", true},
                                                    {kept, RemovalOutcome::Listed, "", ""}},
                                       .Preserved = 1,
                                       .PendingReboot = 2,
                                       .Failed = {held}});
    report.Processes = {{{.PID = 42, .Image = "corvimbra-tavrek.exe", .CommandLine = "x"}, true}};
    // The second argument carries what is known at the end: machine, user, elevation, end time and
    // exit code.
    const std::string text = reportJson(report, {"PC01", "SYSTEM", true, "2026-12-16T10:04:09-03:00", 1});
    // ordered_json keeps members in the order of the text; plain nlohmann::json sorts them by key,
    // and the order check below would then prove nothing.
    const auto doc = nlohmann::ordered_json::parse(text);

    std::vector<std::string> members;
    for (const auto& [key, value] : doc.items()) members.push_back(key);
    // Both the set of members and their order are fixed here. A new member, or one moved, has to
    // be entered in this list as well. Neither "error" nor "profiles" appears, because this report
    // has set neither.
    EXPECT_EQ(members, (std::vector<std::string>{"version", "machine", "user", "elevated", "startedAt", "endedAt",
                                                 "arguments", "mode", "modeKey", "result", "exitCode", "warnings",
                                                 "logPath", "configPath", "candidates", "counts", "processes",
                                                 "restartRequired"}));
    EXPECT_EQ(doc["mode"], "desatendido (--yes)");
    EXPECT_EQ(doc["modeKey"], "unattended");
    EXPECT_EQ(doc["result"], "partialFailure");
    EXPECT_EQ(doc["warnings"], nlohmann::json::array({"nao foi possivel ler o arquivo hosts: x"}));
    EXPECT_EQ(doc["configPath"], "");
    // Each of the three invalid bytes becomes its own U+FFFD (EF BF BD), so one surrogate gives
    // three replacement characters, not one.
    EXPECT_EQ(doc["candidates"][0]["path"], "C:\\a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(doc["candidates"][0]["outcome"], "failed");
    EXPECT_EQ(doc["candidates"][0]["error"], "acesso negado");
    EXPECT_EQ(doc["candidates"][0]["errorCode"], "5");
    EXPECT_EQ(doc["candidates"][1]["outcome"], "preserved");
    // Without an error the members are left out, rather than written as empty strings.
    EXPECT_FALSE(doc["candidates"][1].contains("error"));
    EXPECT_FALSE(doc["candidates"][1].contains("errorCode"));
    EXPECT_EQ(doc["candidates"][2]["outcome"], "pendingRestart");
    // Which registration each pending item got; nothing of the kind elsewhere.
    EXPECT_EQ(doc["candidates"][2]["restartRegistration"], "whole");
    EXPECT_EQ(doc["candidates"][3]["restartRegistration"], "onlyIfEmpty");
    EXPECT_FALSE(doc["candidates"][0].contains("restartRegistration"));
    EXPECT_FALSE(doc["candidates"][1].contains("restartRegistration"));
    EXPECT_EQ(doc["candidates"][4]["outcome"], "listed");  // not started: interrupted before its turn
    // Comparing the dumped text fixes the order of the counts too, and shows that zero counts are
    // still written. The two pending items are counted together, whichever registration they got.
    EXPECT_EQ(doc["counts"].dump(), R"({"removed":0,"preserved":1,"pendingRestart":2,"hostsRemoved":0,"failed":1})");
    EXPECT_EQ(doc["processes"].dump(),
              R"([{"pid":42,"image":"corvimbra-tavrek.exe","commandLine":"x","stopped":true}])");
    EXPECT_EQ(doc["restartRequired"], true);
    EXPECT_TRUE(text.ends_with("}\n"));

    // At the start: "running", without an end or an exit code, with the reason
    // of a failure when there is one.
    recordListed(report, {held});
    // Candidate 0 was "failed" above and must now read "listed", so recordListed has to replace
    // the earlier outcomes, not append to them.
    report.Result = RunResult::Running;
    const auto running = nlohmann::json::parse(reportJson(report, {}));
    EXPECT_EQ(running["candidates"][0]["outcome"], "listed");
    EXPECT_EQ(running["result"], "running");
    EXPECT_FALSE(running.contains("endedAt"));
    EXPECT_FALSE(running.contains("exitCode"));
    EXPECT_FALSE(running.contains("error"));
    report.Result = RunResult::ConfigError;
    report.Error = "config C:\\a.json invalida: x";
    // The closing facts are given again here, and the reason now appears because Error has been
    // filled in; in the running report above it was still empty.
    EXPECT_EQ(nlohmann::json::parse(reportJson(report, {"PC01", "SYSTEM", true, "t", 2}))["error"], report.Error);
}

// With --all-users the report names each profile examined and how its hive
// was read; the reason only where it could not be.
TEST(ReportJson, ProfilesOnlyWhenRecorded) {
    RunReport report{.StartedAt = "2026-12-16T10:04:05-03:00", .Result = RunResult::NothingRemoved};
    EXPECT_FALSE(nlohmann::json::parse(reportJson(report, {})).contains("profiles"));
    // Until this assignment the list is unset and the member is absent altogether.
    report.Profiles = std::vector<ExaminedProfile>{
        {"S-1-5-21-1-1000", "C:\\Users\\ana", HiveRead::AlreadyLoaded, ""},
        {"S-1-5-21-1-1001", "C:\\Users\\rui", HiveRead::LoadedByRun, ""},
        {"S-1-5-21-1-1002", "C:\\Users\\eva", HiveRead::Unreadable, "RegLoadKeyW: 1017"}};
    const auto doc = nlohmann::ordered_json::parse(reportJson(report, {}));
    std::vector<std::string> members;
    for (const auto& [key, value] : doc.items()) members.push_back(key);
    const auto at = std::find(members.begin(), members.end(), "profiles");
    // Stops the test when the member is missing, since the next line steps back from the position
    // found.
    ASSERT_NE(at, members.end());
    EXPECT_EQ(*(at - 1), "configPath");
    // Only the unreadable hive carries "hiveError"; the other two have an empty reason and so no
    // such member.
    EXPECT_EQ(doc["profiles"].dump(),
              R"([{"sid":"S-1-5-21-1-1000","folder":"C:\\Users\\ana","hive":"alreadyLoaded"},)"
              R"({"sid":"S-1-5-21-1-1001","folder":"C:\\Users\\rui","hive":"loadedByRun"},)"
              R"({"sid":"S-1-5-21-1-1002","folder":"C:\\Users\\eva","hive":"unreadable","hiveError":"RegLoadKeyW: 1017"}])");
}
