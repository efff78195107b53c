// Shortcuts found by what they open, whatever their names: renamed or pinned
// ones that the name patterns never see.
#pragma once

#include <string>
#include <vector>

#include "candidate.h"
#include "command_rule.h"

class Logger;

struct ShortcutArea {
    std::string dir;
    bool everyDepth;  // the Start Menu and pinned trees; a desktop is one level
};

// A user's Start Menu tree (its StartUp folder included), the folders of
// shortcuts pinned to the taskbar and to Start, and desktop, from the user's
// roaming application-data, Start Menu programs and desktop folders; empty
// texts give no area.
std::vector<ShortcutArea> userTargetAreas(const std::string& roaming, const std::string& programs,
                                          const std::string& desktop);
// The all-users Start Menu and the public desktop, from the environment.
std::vector<ShortcutArea> machineTargetAreas();

// The .lnk files of the areas whose target (with its arguments, in its
// working folder) starts the signer: "file" candidates "atalho para
// <target>". A shortcut inside a folder detection found is that folder's, and
// is not listed again. A file that cannot be read is one warning; one that is
// no shortcut is skipped without a word.
std::vector<Candidate> detectShortcutTargets(const std::vector<ShortcutArea>& areas, const CommandContext& ctx,
                                             Logger& log);
