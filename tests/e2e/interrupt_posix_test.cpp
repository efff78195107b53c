#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "installation.h"
#include "platform/system.h"

// Ctrl+C natively (SIGINT). Under Wine the console control event cannot be
// delivered to a program that runs without a console, so this road is shown
// here only.

// Interrupted while its question waits: the answer "s" that follows starts
// nothing; the run says so, ends with 1 and its report says "interrupted".
TEST(Interrupt, CtrlCStartsNothingMoreAndEndsWithItsReport) {
    const Installation m;
    const std::string report = m.tmp / "relatorio.json";
    const std::string log = m.tmp / "run.log";
    const std::string config = m.tmp / "alvos.json";
    writeText(config, R"({"registryKeys": [], "registryDisplayNamePatterns": [], "registryTavrekSubkeys": []})");
    SpawnOptions opts = m.options();
    opts.input = "s\ns\n";
    bool seen = false;
    opts.whileRunning = [&](std::uint32_t pid) {
        seen = waitForText(log, "encerramento nativo:");
        sleepFor(std::chrono::milliseconds(200));  // on to its question
        ::kill(static_cast<pid_t>(pid), SIGINT);
        sleepFor(std::chrono::milliseconds(200));
    };
    const auto before = snapshot(m.machine);
    const SpawnResult r = spawnProgram(
        programPath(), {"--no-elevate", "--log=" + log, "--config=" + config, "--report=" + report}, opts);

    ASSERT_TRUE(seen) << r.out << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(messages(r.err).back(), "[ERRO] execucao interrompida pelo usuario") << r.err;
    EXPECT_EQ(snapshot(m.machine), before);
    const nlohmann::json doc = nlohmann::json::parse(readText(report), nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << readText(report);
    std::filesystem::copy_file(fsPath(report), fsPath(keptReportPath("road-interrupted")),
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(doc["result"], "interrupted");
    EXPECT_EQ(doc["error"], "execucao interrompida pelo usuario");
    EXPECT_EQ(doc["exitCode"], 1);
    for (const auto& c : doc["candidates"]) EXPECT_EQ(c["outcome"], "listed") << c.dump();
    EXPECT_FALSE(doc["candidates"].empty());
}
