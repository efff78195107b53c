// Ctrl+C and Ctrl+Break (SIGINT natively): noted, never acted on at once.
// The run asks between its items, so the item being removed always finishes.
#pragma once

// Catches the interruption while it lives, and lets it end the process again
// afterwards.
class InterruptWatch {
public:
    InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    ~InterruptWatch();
};

// An interruption has arrived since the process started.
bool interruptRequested();
