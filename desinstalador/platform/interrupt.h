// Ctrl+C and Ctrl+Break (SIGINT natively): noted, never acted on at once.
// The run asks between its items, so the item being removed always finishes.
// Closing the console, logging off and shutting down end the process once
// their handler returns: it first waits for the steps under way that must
// not be cut short.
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
