#include "candidate.h"

#include <algorithm>

#include "base/text.h"

std::string_view kindText(CandidateKind kind) {
    switch (kind) {
        case CandidateKind::Certificate: return "certificate";
        case CandidateKind::Dir: return "dir";
        case CandidateKind::File: return "file";
        case CandidateKind::Hosts: return "hosts";
        case CandidateKind::Regkey: return "regkey";
        case CandidateKind::Regvalue: return "regvalue";
        case CandidateKind::Shortcut: return "shortcut";
        case CandidateKind::Task: return "task";
    }
    return "dir";
}

bool isPathKind(CandidateKind kind) {
    switch (kind) {
        case CandidateKind::Dir:
        case CandidateKind::File:
        case CandidateKind::Shortcut: return true;
        case CandidateKind::Certificate:
        case CandidateKind::Hosts:
        case CandidateKind::Regkey:
        case CandidateKind::Regvalue:
        case CandidateKind::Task: return false;
    }
    return false;
}

std::string Candidate::String() const {
    std::string s = std::string(kindText(Kind)) + ": " + Path;
    if (!Detail.empty()) s += " (" + Detail + ")";
    return s;
}

std::map<CandidateKind, int> countByKind(const std::vector<Candidate>& candidates) {
    std::map<CandidateKind, int> counts;
    for (const Candidate& c : candidates) ++counts[c.Kind];
    return counts;
}

std::string formatCounts(const std::map<CandidateKind, int>& counts) {
    std::vector<std::string> pieces;
    for (const CandidateKind kind : kSummaryKinds) {
        const auto it = counts.find(kind);
        if (it != counts.end() && it->second > 0) {
            pieces.push_back(std::string(kindText(kind)) + ": " + itoa(it->second));
        }
    }
    return pieces.empty() ? "nenhum" : join(pieces, ", ");
}

Protection KeepRule::keeps(const Candidate& c) const {
    if (c.ProgramFiles && !removeProgramFiles) return Protection::ProgramFiles;
    if (c.UserData && !removeUserData) return Protection::UserData;
    return Protection::None;
}

int KeepRule::count(const std::vector<Candidate>& candidates, Protection answer) const {
    return static_cast<int>(std::ranges::count_if(candidates, [&](const Candidate& c) { return keeps(c) == answer; }));
}
