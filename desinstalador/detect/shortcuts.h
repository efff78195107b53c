// Shortcut detection: the signer's Start Menu groups and shortcut files in
// the Start Menu, the StartUp folders and on the desktops.
#pragma once

#include <string>
#include <vector>

#include "candidate.h"
#include "config.h"
#include "detect/search.h"
#include "profiles.h"

struct scanArea {
    std::string dir;
    bool isStartUp;
};
// The Start Menu, StartUp and desktop folders, from the environment.
std::vector<scanArea> shortcutAreas(bool ownUser = true);
// Another user's Start Menu programs with StartUp, and desktop.
std::vector<scanArea> userShortcutAreas(const UserFolders& folders);
StringList areaFolders(const std::vector<scanArea>& areas);
bool isLinkFile(const std::string& name);
std::vector<Candidate> detectShortcuts(const Config& cfg, bool ownUser = true);
std::vector<Candidate> detectShortcuts(const Config& cfg, const std::vector<scanArea>& areas,
                                       FolderListings& listings);
