// One leftover found by detection.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tree_removal.h"

// The sorts of leftover, declared in the order of their texts: a list sorted
// by kind reads "certificate", "dir", "file", "hosts", "regkey", "regvalue",
// "shortcut", "task". No detector makes a "shortcut"; the engine removes one
// as a path. A "regvalue" is one value of a key (a logon entry), a "task" a
// scheduled task by its path in the task service, a "certificate" one
// certificate of a store by its thumbprint.
enum class CandidateKind { Certificate, Dir, File, Hosts, Regkey, Regvalue, Shortcut, Task };
// The only spelling of each kind.
std::string_view kindText(CandidateKind kind);
// The kinds in the order the summary counts them.
inline constexpr CandidateKind kSummaryKinds[] = {CandidateKind::Dir,      CandidateKind::File,
                                                  CandidateKind::Shortcut, CandidateKind::Regkey,
                                                  CandidateKind::Hosts,    CandidateKind::Regvalue,
                                                  CandidateKind::Task,     CandidateKind::Certificate};
// A file or a folder: found on disk and removed as a path.
bool isPathKind(CandidateKind kind);

// The objects detection found at a file or folder candidate's path. Any two
// are equal: they tell the removal what it may act on, not which leftover a
// candidate is, and the same leftover seen twice is one candidate.
struct Sighting {
    std::optional<SeenAt> at;
    bool operator==(const Sighting&) const { return true; }
};

struct Candidate {
    CandidateKind Kind;
    std::string Path;
    std::string Detail;
    bool UserData = false;
    bool ProgramFiles = false;
    Sighting Seen = {};  // none for a candidate that detection did not find on disk

    // "kind: path" and " (detail)" when there is a detail.
    std::string String() const;

    bool operator==(const Candidate&) const = default;
};

// How many candidates there are of each kind, and the summary's text of those
// counts: "dir: 2, regkey: 1" in the summary's order, "nenhum" for none.
std::map<CandidateKind, int> countByKind(const std::vector<Candidate>& candidates);
std::string formatCounts(const std::map<CandidateKind, int>& counts);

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
