#include "status_line.h"

#include <gtest/gtest.h>

#include <string>

#include "logger.h"
#include "support.h"

namespace {

std::string drawn;
void drawSink(std::string_view s) { drawn += s; }

using Clock = StatusLine::Clock;
using std::chrono::milliseconds;

}  // namespace

TEST(StatusLine, ShowsOnlyALongStepAndAtMostAFewTimesASecond) {
    drawn.clear();
    StatusLine status(drawSink, false);
    status.begin("removendo C:\\x: 0 itens");
    const Clock::time_point start = Clock::now();
    status.tick(start + milliseconds(500));
    EXPECT_EQ(drawn, "") << "a short step says nothing";
    status.tick(start + milliseconds(1100));
    EXPECT_EQ(drawn, "\rremovendo C:\\x: 0 itens");

    drawn.clear();
    status.update("removendo C:\\x: 12 itens");
    status.tick(start + milliseconds(1200));
    EXPECT_EQ(drawn, "") << "drawn again too soon";
    status.tick(start + milliseconds(1400));
    EXPECT_EQ(drawn, "\rremovendo C:\\x: 12 itens");

    drawn.clear();
    status.tick(start + milliseconds(2000));
    EXPECT_EQ(drawn, "") << "nothing new to draw";

    // A shorter text covers the rest of the longer one with blanks.
    status.update("aguardando C:\\x");
    status.tick(start + milliseconds(2300));
    EXPECT_EQ(drawn, "\raguardando C:\\x" + std::string(9, ' '));

    // A new step starts its own second.
    drawn.clear();
    status.end();
    EXPECT_EQ(drawn, "\r" + std::string(24, ' ') + "\r");
    drawn.clear();
    status.begin("lendo C:\\alvos.json");
    status.tick(Clock::now() + milliseconds(900));
    EXPECT_EQ(drawn, "");
    status.end();
    EXPECT_EQ(drawn, "") << "nothing shown, nothing to erase";
}

TEST(StatusLine, LogLinesEraseItFirstAndTheFileNeverHoldsIt) {
    TempDir dir;
    const std::string logPath = dir / "run.log";
    drawn.clear();
    clearCaptured();
    {
        StatusLine status(drawSink, false);
        Logger log = NewLogger(logPath, captureOut, captureErr);
        log.SetStatusLine(&status);
        log.Progress().begin("removendo C:\\x: 3 itens");
        log.Progress().tick(Clock::now() + milliseconds(1500));
        ASSERT_EQ(drawn, "\rremovendo C:\\x: 3 itens");
        drawn.clear();
        log.Info("removido: dir: C:\\x");
        // Erased before the line was written, and not drawn again by it.
        EXPECT_EQ(drawn, "\r" + std::string(23, ' ') + "\r");
        EXPECT_EQ(messages(capturedOut), std::vector<std::string>{"removido: dir: C:\\x"});
        (void)log.Close();
    }
    EXPECT_EQ(readText(logPath).find("removendo"), std::string::npos);
}

TEST(StatusLine, WithoutAConsoleNothingShows) {
    clearCaptured();
    StatusLine status(nullptr);
    EXPECT_FALSE(status.shown());
    status.begin("removendo C:\\x: 0 itens");
    status.tick(Clock::now() + milliseconds(5000));
    status.print(captureErr, "linha\n");
    status.end();
    EXPECT_EQ(capturedErr, "linha\n");
}

TEST(StatusLine, LongTextsAreCutInTheMiddleByCodePoints) {
    const struct {
        std::string text;
        size_t width;
        std::string want;
    } cases[] = {
        {"curto", 10, "curto"},
        {"0123456789", 10, "0123456789"},
        {"0123456789abcdef", 10, "01...bcdef"},
        // "Joao" with a tilde: two bytes, one column.
        {"Jo\xC3\xA3o-0123456789", 10, "Jo...56789"},
        {"\xC3\xA3\xC3\xA3\xC3\xA3\xC3\xA3\xC3\xA3\xC3\xA3\xC3\xA3", 6, "\xC3\xA3...\xC3\xA3\xC3\xA3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fitStatusText(c.text, c.width), c.want);
    }
}
