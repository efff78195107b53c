// A simulated installation of the signer for end-to-end runs, and ways to
// look at what a run printed and left on disk.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/paths.h"
#include "support.h"

// Every entry below a folder with its content ("<dir>" for folders): equal
// snapshots mean nothing was created, changed or removed.
std::map<std::string, std::string> snapshot(const std::string& folder);

// A machine where the signer was installed, with the roots of a Windows
// installation as folders of the test.
struct Installation {
    TempDir tmp;
    std::string machine = tmp / "machine";
    std::string pf = joinPath({machine, "pf64"});
    std::string pf86 = joinPath({machine, "pf86"});
    std::string programData = joinPath({machine, "programdata"});
    std::string appData = joinPath({machine, "appdata"});
    std::string localAppData = joinPath({machine, "localappdata"});
    std::string profile = joinPath({machine, "profile"});
    std::string pub = joinPath({machine, "public"});
    std::string hosts = joinPath({machine, "hosts"});

    std::string userPrograms = joinPath({appData, "Microsoft", "Windows", "Start Menu", "Programs"});
    std::string commonPrograms = joinPath({programData, "Microsoft", "Windows", "Start Menu", "Programs"});

    Installation();
    // The roots pointed at this machine's folders.
    SpawnOptions options() const;
};
