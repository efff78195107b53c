// Ctrl+C and Ctrl+Break (SIGINT natively): noted and acknowledged at once,
// acted on between entries. The run asks between its items and the tree walk
// between its entries, so nothing is ever left half-deleted inside an entry.
// Closing the console, logging off and shutting down end the process once
// their handler returns: it first waits for the steps under way that must
// not be cut short.
#pragma once

#include <functional>

// Catches the interruption while it lives, and lets it end the process again
// afterwards. `onFirst` runs once, at the first interruption, on a thread of
// its own: the run may be deep in a removal or waiting for an answer.
class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void()> onFirst = {});
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    ~InterruptWatch();
};

// An interruption has arrived since the process started.
bool interruptRequested();

// Waits until the process's standard input has something to read, or an
// interruption arrives; false for the interruption. Where the input is not a
// terminal a read never waits for a person, and this returns at once.
bool waitForInputUnlessInterrupted();

// A step that must finish before the process ends: a user's hive loaded and
// not yet unloaded would stay loaded, and that user's next logon would get a
// temporary profile. While one lives, the end that closing the console,
// logging off or shutting down brings waits for it (the system allows a few
// seconds), and none starts after that end has begun. Natively there are no
// hives and no such end: it does nothing.
class UnfinishedStep {
public:
    UnfinishedStep();
    UnfinishedStep(const UnfinishedStep&) = delete;
    UnfinishedStep& operator=(const UnfinishedStep&) = delete;
    ~UnfinishedStep();
};
