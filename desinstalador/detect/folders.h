// Directory detection: the signer's folders right inside the Program Files,
// program-data and user-data roots, and the maker's older layout.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "candidate.h"
#include "config.h"
#include "detect/search.h"
#include "profiles.h"

// Declared in the order the roots are visited, so that a folder reached
// through a protecting root and a plain one keeps its protection: dedupe
// keeps the first one found.
enum class RootCategory { UserData, ProgramFiles, ProgramData };
using RootMap = std::map<RootCategory, StringList>;  // category -> root folders

// ownUser false leaves out the run's own user's variables (APPDATA,
// LOCALAPPDATA, USERPROFILE).
RootMap resolveRoots(const Config& cfg, bool ownUser = true);
StringList appendUniqueFold(StringList list, const StringList& more);
// Another user's application-data folders, user data as the run's own.
RootMap userRoots(const UserFolders& folders);
// Every folder of the map, in its order.
StringList rootFolders(const RootMap& roots);

// Roots told apart by where they really are: a root whose final path an
// earlier one of its category has (C:\PROGRA~1, a junction, another variable
// naming the same folder), in this run, is dropped.
RootMap uniqueByFinalPath(const RootMap& roots, Search& search);

std::vector<Candidate> detectDirs(const Config& cfg, const RootMap& roots);
std::vector<Candidate> detectDirs(const Config& cfg, const RootMap& roots, FolderListings& listings);
