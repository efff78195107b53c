#include "candidate.h"

#include <algorithm>

std::string Candidate::String() const {
    std::string s = Kind + ": " + Path;
    if (!Detail.empty()) s += " (" + Detail + ")";
    return s;
}

Protection KeepRule::keeps(const Candidate& c) const {
    if (c.ProgramFiles && !removeProgramFiles) return Protection::ProgramFiles;
    if (c.UserData && !removeUserData) return Protection::UserData;
    return Protection::None;
}

int KeepRule::count(const std::vector<Candidate>& candidates, Protection answer) const {
    return static_cast<int>(std::ranges::count_if(candidates, [&](const Candidate& c) { return keeps(c) == answer; }));
}
