// What a run says about itself: its mode in the banner and the per-kind
// summary of the detection report.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "candidate.h"
#include "options.h"

std::string modeName(const Options& o);
// The same as a key that does not change with the wording: "checkKill",
// "dryRun", "unattended" or "interactive".
std::string modeKey(const Options& o);
std::map<std::string, int> countByKind(const std::vector<Candidate>& candidates);
std::string formatCounts(const std::map<std::string, int>& counts);
