// The run driver: one run from the argument list to the exit code.
#pragma once

#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "candidate.h"
#include "options.h"

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

std::string modeName(const Options& o);
std::map<std::string, int> countByKind(const std::vector<Candidate>& candidates);
std::string formatCounts(const std::map<std::string, int>& counts);
int preservedDefault(const std::vector<Candidate>& candidates, const Options& o);
int preservedUserData(const std::vector<Candidate>& candidates, const Options& o);
