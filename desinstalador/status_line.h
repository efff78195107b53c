// One line on a console's standard error saying what a long step is doing,
// so that a technician can tell a working run from a hung one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// The line shows once a step has lasted about a second, is redrawn a few
// times a second at most, and is erased before any log line reaches the
// console. It never reaches the log file: the Logger only passes its console
// lines through print().
class StatusLine {
public:
    using Sink = void (*)(std::string_view);
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds kDelay{1000};    // a step this old shows
    static constexpr std::chrono::milliseconds kInterval{250};  // at least this between two drawings
    // Code points: the line never wraps on a console of 80 columns, since
    // a carriage return only goes back to the start of the last row.
    static constexpr std::size_t kWidth = 79;

    // A null sink shows nothing ever (standard error is no console). With
    // `ticking` a thread of its own draws the line; tests call tick().
    explicit StatusLine(Sink sink, bool ticking = true);
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    bool shown() const { return sink_ != nullptr; }
    // A new step, timed from now.
    void begin(std::string text);
    // The step goes on and says more.
    void update(std::string text);
    // The step is over: its line goes.
    void end();
    // Writes a log line to the console, erasing the status line first.
    void print(Sink console, std::string_view line);
    // Draws the step's line when it is old enough and something changed.
    void tick(Clock::time_point now);

private:
    void eraseLocked();

    const Sink sink_;
    std::mutex mu_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool active_ = false;
    std::string text_;
    Clock::time_point since_;
    std::string drawn_;       // the text on screen now; empty when none
    std::size_t drawnWidth_ = 0;
    Clock::time_point drawnAt_;
    std::thread ticker_;
};

// The text cut in its middle to at most `width` code points, "..." marking the cut.
std::string fitStatusText(std::string_view text, std::size_t width);
