// The hosts-file stage of detection.
#pragma once

#include <vector>

#include "candidate.h"
#include "config.h"

class Logger;

// Zero or one candidate; an existing file that cannot be read is one warning.
std::vector<Candidate> detectHostsEntry(const Config& cfg, Logger& log);
