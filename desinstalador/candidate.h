// One leftover found by detection.
#pragma once

#include <string>
#include <vector>

struct Candidate {
    std::string Kind;  // "dir", "file", "shortcut", "regkey" or "hosts"
    std::string Path;
    std::string Detail;
    bool UserData = false;
    bool ProgramFiles = false;

    // "kind: path" and " (detail)" when there is a detail.
    std::string String() const;

    bool operator==(const Candidate&) const = default;
};

// Why a candidate stays on the machine.
enum class Protection { None, ProgramFiles, UserData };

// The one rule of what a run keeps, built from the options and the user's
// answer: Program Files and user-data candidates stay unless released. The
// engine, the dry-run counts and the questions all ask it.
struct KeepRule {
    bool removeProgramFiles = false;
    bool removeUserData = false;

    // Why c is kept, Program Files first; Protection::None when it goes.
    Protection keeps(const Candidate& c) const;
    // How many candidates get that answer (Protection::None: how many go).
    int count(const std::vector<Candidate>& candidates, Protection answer) const;
};
