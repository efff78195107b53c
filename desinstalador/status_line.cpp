/*
 * Keeps one progress line on a console, redrawn in place. begin, update and end only change the
 * state; tick draws it, called from the ticker thread when there is one, and print clears it
 * before an ordinary line. mu_ guards the state and keeps writes from mixing.
 */
#include "status_line.h"

#include <algorithm>
#include <vector>

#include "base/text.h"

namespace {

bool startsCodePoint(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The byte offset where each code point starts.
std::vector<std::size_t> codePointStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (startsCodePoint(text[i])) starts.push_back(i);
    }
    return starts;
}

}  // namespace

std::string fitStatusText(std::string_view text, std::size_t width) {
    const std::vector<std::size_t> starts = codePointStarts(text);
    if (starts.size() <= width) return std::string(text);
    constexpr std::string_view kCut = "...";
    // The head says what is done, the tail how far it got: the tail gets more.
    const std::size_t head = (width - kCut.size()) / 3;
    const std::size_t tail = width - kCut.size() - head;
    return std::string(text.substr(0, starts[head])) + std::string(kCut) +
           std::string(text.substr(starts[starts.size() - tail]));
}

StatusLine::StatusLine(Sink sink, bool ticking) : sink_(sink) {
    if (!sink_ || !ticking) return;
    ticker_ = std::thread([this] {
        std::unique_lock lock(mu_);
        while (!stopping_) {
            wake_.wait_for(lock, kInterval / 2);
            if (stopping_) break;
            // tick takes mu_ itself, so it is released first; the loop then tests stopping_ again
            // under the lock.
            lock.unlock();
            tick(Clock::now());
            lock.lock();
        }
    });
}

StatusLine::~StatusLine() {
    {
        // The inner block frees mu_ before the join, since the thread needs it to see stopping_
        // and leave.
        const std::lock_guard lock(mu_);
        stopping_ = true;
        eraseLocked();
    }
    wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
}

void StatusLine::begin(std::string text) {
    if (!sink_) return;
    const std::lock_guard lock(mu_);
    active_ = true;
    text_ = std::move(text);
    // Starts the kDelay wait; update leaves it alone, so new text does not postpone the line.
    since_ = Clock::now();
}

void StatusLine::update(std::string text) {
    if (!sink_) return;
    const std::lock_guard lock(mu_);
    text_ = std::move(text);
}

void StatusLine::end() {
    if (!sink_) return;
    const std::lock_guard lock(mu_);
    active_ = false;
    text_.clear();
    eraseLocked();
}

void StatusLine::print(Sink console, std::string_view line) {
    if (!console) return;
    if (!sink_) {
        console(line);
        return;
    }
    const std::lock_guard lock(mu_);
    // Erasing and printing under one lock keeps tick from drawing in between.
    eraseLocked();
    console(line);
}

void StatusLine::tick(Clock::time_point now) {
    if (!sink_) return;
    const std::lock_guard lock(mu_);
    if (!active_ || now - since_ < kDelay) return;
    if (!drawn_.empty() && now - drawnAt_ < kInterval) return;
    const std::string line = fitStatusText(displayText(text_), kWidth);
    if (line == drawn_) return;
    const std::size_t width = codePointStarts(line).size();
    // Blanks cover what is left of a longer line drawn before.
    const std::size_t covered = std::max(width, drawnWidth_);
    sink_("\r" + line + std::string(covered - width, ' '));
    drawn_ = line;
    // Stores the covered width: after 15 columns and then 10, an erase still blanks 15.
    drawnWidth_ = covered;
    drawnAt_ = now;
}

// The caller holds mu_. Clearing drawn_ lets the next tick redraw the same text without waiting
// for kInterval.
void StatusLine::eraseLocked() {
    if (drawnWidth_ == 0) return;
    sink_("\r" + std::string(drawnWidth_, ' ') + "\r");
    drawn_.clear();
    drawnWidth_ = 0;
}
