// One leftover found by detection.
#pragma once

#include <string>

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
