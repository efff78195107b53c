#include "logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <thread>

#include "base/paths.h"
#include "support.h"
#include "base/text.h"

namespace {

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override { clearCaptured(); }
    TempDir dir;
};

const std::regex kStamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");

// The time stamp replaced by a fixed text, so lines compare whole.
std::string unstamped(const std::string& s) { return std::regex_replace(s, kStamp, "T"); }

}  // namespace

TEST_F(LoggerTest, LevelsGoToTheirStreamsAndTheFileGetsTheSameBytes) {
    const std::string path = dir / "run.log";
    Logger log = NewLogger(path, captureOut, captureErr);
    EXPECT_EQ(log.LogPath(), path);
    log.Info("inicio em C:\\Users\\Jo\xC3\xA3o");
    log.Warn("cuidado");
    log.Error("falhou:\nlinha 2");
    ASSERT_TRUE(log.Close());

    EXPECT_EQ(unstamped(capturedOut), "T  inicio em C:\\Users\\Jo\xC3\xA3o\n");
    EXPECT_EQ(unstamped(capturedErr), "T  [AVISO] cuidado\nT  [ERRO] falhou:\\nlinha 2\n");
    const std::string file = readText(path);
    EXPECT_EQ(unstamped(file), "T  inicio em C:\\Users\\Jo\xC3\xA3o\nT  [AVISO] cuidado\nT  [ERRO] falhou:\\nlinha 2\n");
    EXPECT_TRUE(std::regex_search(file, std::regex(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  inicio)")));
    EXPECT_EQ(file.find('\r'), std::string::npos);
}

// A value from outside (a display name, a path, a tool's output) cannot
// print a line of its own, with a forged time stamp, in the log.
TEST_F(LoggerTest, ControlCharactersNeverBreakALine) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"Corvimbra\n2026-01-01 00:00:00  desinstalacao concluida",
         "Corvimbra\\n2026-01-01 00:00:00  desinstalacao concluida"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::string("nul\0bell\a esc\x1B del\x7F", 19), "nul\\x00bell\\x07 esc\\x1B del\\x7F"},
        {"nel\xC2\x85ls\xE2\x80\xA8ps\xE2\x80\xA9", "nel\\u{0085}ls\\u{2028}ps\\u{2029}"},
        {"C:\\Program Files\\Jo\xC3\xA3o \xE2\x80\x99 \xC2\xA0", "C:\\Program Files\\Jo\xC3\xA3o \xE2\x80\x99 \xC2\xA0"},
    };
    const std::string path = dir / "run.log";
    Logger log = NewLogger(path, captureOut, captureErr);
    std::string expected;
    for (const auto& c : cases) {
        log.Info(c.text);
        expected += "T  " + c.shown + "\n";
    }
    ASSERT_TRUE(log.Close());
    const std::string file = readText(path);
    EXPECT_EQ(unstamped(file), unstamped(expected));
    EXPECT_EQ(file, capturedOut);
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), std::ssize(cases));
}

TEST(OutputLinesTest, EachNonEmptyLineTrimmed) {
    EXPECT_EQ(outputLines("ERRO: um\r\n\r\n  dois  \rtres\n"), (std::vector<std::string>{"ERRO: um", "dois", "tres"}));
    EXPECT_TRUE(outputLines(" \r\n\n").empty());
}

TEST_F(LoggerTest, AppendsToAnExistingFile) {
    const std::string path = dir / "run.log";
    writeText(path, "old line\n");
    Logger log = NewLogger(path, captureOut, captureErr);
    log.Info("new");
    ASSERT_TRUE(log.Close());
    EXPECT_EQ(unstamped(readText(path)), "old line\nT  new\n");
}

TEST_F(LoggerTest, MissingFolderFallsBackToConsoleOnly) {
    const std::string path = joinPath({dir.path(), "missing", "run.log"});
    Logger log = NewLogger(path, captureOut, captureErr);
    EXPECT_EQ(log.LogPath(), "");
    EXPECT_EQ(capturedErr.rfind("[aviso] nao foi possivel criar log " + path + ": ", 0), 0u) << capturedErr;
    EXPECT_NE(capturedErr.find(path, 40), std::string::npos) << "the open error names the path again";
    log.Info("segue");
    EXPECT_EQ(unstamped(capturedOut), "T  segue\n");
    EXPECT_TRUE(log.Close());
    EXPECT_FALSE(exists(path));
}

TEST_F(LoggerTest, DefaultNameInTheTemporaryFolder) {
    EXPECT_EQ(defaultLogName({2026, 1, 2, 3, 4, 5}), "desinstalador-corvimbra-20260102-030405.log");
    EXPECT_EQ(formatTimestamp({2026, 12, 31, 23, 59, 7}), "2026-12-31 23:59:07");
}

TEST_F(LoggerTest, LinesFromManyThreadsNeverInterleave) {
    const std::string path = dir / "run.log";
    {
        Logger log = NewLogger(path, captureOut, captureErr);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&log, t] {
                const std::string text = "thread " + std::to_string(t) + " " + std::string(300, static_cast<char>('a' + t));
                for (int i = 0; i < 200; ++i) {
                    if (i % 2) log.Info(text);
                    else log.Warn(text);
                }
            });
        }
        for (auto& th : threads) th.join();
        ASSERT_TRUE(log.Close());
    }
    const std::regex line(R"(T  (\[AVISO\] )?thread (\d) ([a-d]{300}))");
    for (const std::string& content : {readText(path), capturedOut, capturedErr}) {
        std::istringstream in(unstamped(content));
        std::string l;
        int n = 0;
        while (std::getline(in, l)) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(l, m, line)) << l.substr(0, 80);
            EXPECT_EQ(m[3].str(), std::string(300, static_cast<char>('a' + std::stoi(m[2].str()))));
            ++n;
        }
        EXPECT_GT(n, 0);
    }
    EXPECT_EQ(std::count(capturedOut.begin(), capturedOut.end(), '\n') +
                  std::count(capturedErr.begin(), capturedErr.end(), '\n'),
              800);
}

// The lines of another run's own log join ours whole, after what we wrote,
// each shown on the stream of its level; an unended last line is ended.
TEST_F(LoggerTest, RelayedLinesJoinTheFileAndTheConsoleByLevel) {
    const std::string path = dir / "run.log";
    Logger log = NewLogger(path, captureOut, captureErr);
    log.Info("antes");
    log.Relay("2026-12-16 10:00:00  modo: desatendido (--yes)\n2026-12-16 10:00:01  [AVISO] perfil\n"
              "2026-12-16 10:00:02  [ERRO] falha");
    ASSERT_TRUE(log.Close());

    EXPECT_EQ(unstamped(capturedOut), "T  antes\nT  modo: desatendido (--yes)\n");
    EXPECT_EQ(unstamped(capturedErr), "T  [AVISO] perfil\nT  [ERRO] falha\n");
    EXPECT_EQ(unstamped(readText(path)),
              "T  antes\nT  modo: desatendido (--yes)\nT  [AVISO] perfil\nT  [ERRO] falha\n");
}
