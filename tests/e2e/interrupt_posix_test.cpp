#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "installation.h"
#include "platform/system.h"

// Ctrl+C natively (SIGINT). Under Wine the console control event cannot be
// delivered to a program that runs without a console, so this road is shown
// here only.

namespace {

using Clock = std::chrono::steady_clock;

// The program with its walk slowed (helper slow_walk) on a pseudo-terminal,
// as a person at a console runs it: Ctrl+C is the byte 0x03 typed there.
class Terminal {
public:
    Terminal(const std::vector<std::string>& args, const std::string& roots) {
        std::vector<std::string> argv = {helperPath("slow_walk")};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            for (const auto& [name, value] : isolatedRoots(roots)) ::setenv(name.c_str(), value->c_str(), 1);
            std::vector<char*> raw;
            for (std::string& a : argv) raw.push_back(a.data());
            raw.push_back(nullptr);
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
    }
    ~Terminal() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }

    bool started() const { return pid_ > 0; }
    void drainFor(std::chrono::milliseconds d) { readSome(Clock::now() + d); }
    void type(const std::string& text) { (void)!::write(master_, text.data(), text.size()); }

    // Reads what the program shows until `text` is among it or `limit` has
    // passed (the output is drained all along: a full terminal would stop it).
    bool waitFor(const std::string& text, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (shown.find(text) == std::string::npos) {
            if (Clock::now() >= end || !readSome(end)) return shown.find(text) != std::string::npos;
        }
        return true;
    }

    // The exit code, once the program ends within `limit`.
    std::optional<int> exitWithin(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (!status_ && Clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            readSome(Clock::now() + std::chrono::milliseconds(20));
        }
        return status_;
    }

    std::string shown;

private:
    bool readSome(Clock::time_point until) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) return true;
        char buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) return false;  // the program has gone
        shown.append(buf, static_cast<size_t>(n));
        return true;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

constexpr const char* kAcknowledged = "interrompendo: o item atual para e o resto nao e removido";

size_t entriesBelow(const std::string& folder) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        ++n;
    }
    return n;
}

}  // namespace

// Ctrl+C in the middle of a large folder: said at once, the walk stops
// between two entries, that folder counts as failed and left in part, and
// the folder after it is never started.
TEST(Interrupt, CtrlCStopsTheWalkOfAFolderWithinASecond) {
    TempDir dir;
    const std::string machine = dir / "machine";
    const std::string big = machine + "/corvimbratavrek";
    const std::string after = machine + "/tavrek-signer";
    for (int i = 0; i < 400; ++i) {
        const std::string sub = big + "/pasta" + std::to_string(i);
        std::filesystem::create_directories(sub);
        for (int k = 0; k < 3; ++k) writeText(sub + "/f" + std::to_string(k), "x");
    }
    std::filesystem::create_directories(after);
    writeText(after + "/a.txt", "x");
    const size_t all = entriesBelow(big);
    const std::string report = dir / "relatorio.json";
    const std::string log = dir / "run.log";

    Terminal t({"--yes", "--no-elevate", "--remove-program-files", "--remove-userdata", "--log=" + log,
                "--report=" + report},
               machine);
    ASSERT_TRUE(t.started());
    // Some 400 folders at 20 ms each: about 8 s of walk.
    const auto walking = Clock::now() + std::chrono::seconds(30);
    while (entriesBelow(big) + 20 > all && Clock::now() < walking) t.drainFor(std::chrono::milliseconds(50));
    ASSERT_LT(entriesBelow(big) + 20, all + 1) << t.shown;
    t.type("\x03");
    const auto pressed = Clock::now();
    EXPECT_TRUE(t.waitFor(kAcknowledged, std::chrono::seconds(1))) << t.shown;
    const std::optional<int> code = t.exitWithin(std::chrono::seconds(3));
    const auto stopped = Clock::now() - pressed;
    ASSERT_TRUE(code) << t.shown;
    EXPECT_EQ(*code, 1) << t.shown;
    EXPECT_LT(stopped, std::chrono::milliseconds(1500)) << t.shown;

    EXPECT_TRUE(exists(big));
    EXPECT_GT(entriesBelow(big), 0u);
    EXPECT_TRUE(exists(after + "/a.txt"));
    const std::string text = readText(log);
    EXPECT_NE(text.find(kAcknowledged), std::string::npos) << text;
    EXPECT_NE(text.find("[ERRO] falha ao remover dir: " + big + " (instalacao/residuo do Corvimbra): interrompido durante a remocao de " +
                            big),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[ERRO] execucao interrompida pelo usuario"), std::string::npos) << text;

    const nlohmann::json doc = nlohmann::json::parse(readText(report), nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << readText(report);
    std::filesystem::copy_file(fsPath(report), fsPath(keptReportPath("road-interrupted-walk")),
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(doc["result"], "interrupted");
    EXPECT_EQ(doc["exitCode"], 1);
    std::map<std::string, std::pair<std::string, std::string>> outcomes;
    for (const auto& c : doc["candidates"]) {
        outcomes[c["path"]] = {c["outcome"], c.value("errorCode", "")};
    }
    EXPECT_EQ(outcomes[big], std::make_pair(std::string("failed"), std::string("interrupted"))) << doc.dump(2);
    EXPECT_EQ(outcomes[after].first, "listed") << doc.dump(2);
    EXPECT_EQ(doc["counts"]["failed"], 1);
}

// At the question a person may press Ctrl+C instead of answering: the run
// ends as interrupted at once, with nothing removed.
TEST(Interrupt, CtrlCAtTheQuestionEndsTheRunAtOnce) {
    TempDir dir;
    const std::string machine = dir / "machine";
    std::filesystem::create_directories(machine + "/corvimbratavrek");
    const std::string report = dir / "relatorio.json";
    Terminal t({"--no-elevate", "--log=" + (dir / "run.log"), "--report=" + report}, machine);
    ASSERT_TRUE(t.started());
    // Found through a user-data root: the user-data question is the one asked.
    ASSERT_TRUE(t.waitFor("? [s/N]", std::chrono::seconds(30))) << t.shown;
    t.type("\x03");
    EXPECT_TRUE(t.waitFor(kAcknowledged, std::chrono::seconds(1))) << t.shown;
    const std::optional<int> code = t.exitWithin(std::chrono::seconds(1));
    ASSERT_TRUE(code) << t.shown;
    EXPECT_EQ(*code, 1) << t.shown;
    EXPECT_NE(t.shown.find("[ERRO] execucao interrompida pelo usuario"), std::string::npos) << t.shown;
    EXPECT_TRUE(exists(machine + "/corvimbratavrek"));
    const nlohmann::json doc = nlohmann::json::parse(readText(report), nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << readText(report);
    EXPECT_EQ(doc["result"], "interrupted");
}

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
