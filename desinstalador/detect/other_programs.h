// Folders that other programs' uninstall entries name as their own: a
// pattern that happens to match one ("Corvimbra Tavrek Viewer" of another
// maker, a stock program's folder) must not remove that program.
#pragma once

#include <vector>

#include "candidate.h"
#include "detect/search.h"
#include "registry_scan.h"

class Logger;

// The candidates less each file or folder that is, or holds, a folder that
// `others` names; each one left out is one warning that names it, the value
// and its entry. A value is taken as written less the blanks and quotes
// around it (case and a trailing separator not minded), and, for a plain
// local path, also where it really is, against where the candidate is.
std::vector<Candidate> withoutOtherPrograms(std::vector<Candidate> found, const InstallFolders& others, Search& search,
                                            Logger& log);
