#include "candidate.h"

std::string Candidate::String() const {
    std::string s = Kind + ": " + Path;
    if (!Detail.empty()) s += " (" + Detail + ")";
    return s;
}
