// Detection: from the configuration to the sorted, duplicate-free list of
// candidates, through a fixed sequence of stages, each a detector of its own
// beside this file. Detection only reads: it writes, moves and deletes
// nothing, and skips silently what it cannot read, except a hosts file that
// is there.
#pragma once

#include <optional>
#include <vector>

#include "candidate.h"
#include "config.h"
#include "base/error.h"
#include "detect/users.h"
#include "profiles.h"

class Logger;
class RegistryScanner;

struct DetectResult {
    std::vector<Candidate> candidates;
    // The run's own profile when users.own, then each of users.others.
    std::vector<ExaminedProfile> profiles;
    std::optional<Error> error;  // always empty: every stage absorbs its failures
};

// scanner may be null: the registry is then left alone. Besides the machine's
// folders and keys, the run's own user's (environment and HKCU) when
// users.own, and the folders and keys of every profile in users.others; a
// profile whose hive cannot be reached gives one warning (its folders are
// still searched at their usual locations), and so do a hosts file that
// cannot be read, a registry key whose subkeys cannot be listed, a user's
// shell folder value that leads out of the profile and a usual folder that
// does (not searched at all), a shortcut that cannot be read, and a folder
// left out because another program's uninstall entry names it or a folder
// inside it (withoutOtherPrograms). Nothing else is logged.
[[nodiscard]] DetectResult Detect(const Config& cfg, RegistryScanner* scanner, Logger& log,
                                  const UserScope& users = {});

// Identity key "Kind|lower(clean(Path))", first wins, stable sort by Kind then
// Path in byte order.
std::vector<Candidate> dedupe(const std::vector<Candidate>& candidates);
