// A folder of one elevated run where nobody below the machine's
// administration can change what it writes: the copy started through the
// elevation prompt under another account keeps its log and report there when
// the paths it was handed are not safe to write, and the account that asked
// for the run may read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

// An allow entry of a folder made here; toChildren: inherited by the files
// and folders created inside.
struct FolderGrant {
    std::string sid;  // "S-1-..."
    std::uint32_t mask;
    bool toChildren;
};
struct FolderRights {
    std::string owner;  // "S-1-..."
    std::vector<FolderGrant> grants;
};

// Owner Administrators; full control to Administrators and SYSTEM, and read to
// the reader when there is one, all inherited by what the run writes inside.
FolderRights runFolderRights(const std::string& readerSid);
// The folders that hold the runs: full control to Administrators and SYSTEM;
// Users may list them and read their rights (to find a run and check it),
// not inherited by the runs.
FolderRights runsParentRights();
// The rights as a security descriptor string (SDDL), protected from what the
// folder above would pass on. Every SID must be well formed (isSidText).
std::string descriptorText(const FolderRights& rights);
// "S-1-" and digits and dashes only: nothing that could end an entry of a
// descriptor string early.
bool isSidText(const std::string& sid);

// The machine's own data folder (Windows: the shared application data
// folder as the system names it, never from the environment; natively the
// temporary folder stands in for it).
[[nodiscard]] Result<std::string> machineDataFolder();
// <base>\desinstalador\execucoes\<name>.
std::string runFolderPath(const std::string& base, const std::string& name);

// Creates runFolderPath(base, name) with runFolderRights(readerSid). The two
// folders above it are created with runsParentRights() when absent; each of
// them, new or found, must then pass the trust rule (the run's own account
// trusted), else nothing is written into it and the error names the part that
// others can change. The run's folder itself must be new. name is one plain
// component of letters, digits and dashes.
[[nodiscard]] Result<std::string> makeRunFolder(const std::string& base, const std::string& name,
                                                const std::string& readerSid);

// Where a copy keeps its files when the folders of makeRunFolder cannot be
// used (anyone may make folders in the machine's data folder, so another user
// may have made ours first): a new folder directly in `base`,
// "desinstalador-<name>-<random>", created with runFolderRights(readerSid).
// Nobody can guess the name, so nobody can have made it first; a folder that
// is already there is never taken. It must then pass the trust rule as
// makeRunFolder's does, and name and SID are checked alike.
[[nodiscard]] Result<std::string> makeSpareRunFolder(const std::string& base, const std::string& name,
                                                     const std::string& readerSid);
// The folders in `base` that makeSpareRunFolder may have made for `name`, in
// name order (links left out); none when base cannot be listed.
std::vector<std::string> spareRunFolders(const std::string& base, const std::string& name);

// The platform's half: creates the folder with those rights (natively a mode
// that only its owner may change); false when something already has the name.
[[nodiscard]] Result<bool> createFolder(const std::string& path, const FolderRights& rights);
