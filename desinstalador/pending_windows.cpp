#include "pending.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "fs.h"
#include "paths.h"
#include "removal_path.h"
#include "sys.h"
#include "win.h"

namespace {

struct Registration {
    std::string path;
    bool isFolder;
};

// The restart deletes a folder only when it is empty by then, and it works
// through its list in order: the entries still inside go first, each folder
// after its own entries. A link left inside would keep the folder anyway, and
// deleting it at restart might reach its target: nothing is registered then.
Status collect(const std::string& folder, std::vector<Registration>& out) {
    auto entries = listDir(folder);
    if (!entries) return fail(entries.error());
    for (const DirEntry& e : *entries) {
        const std::string child = joinWindowsPath({folder, e.name});
        if (e.type == EntryType::Link) return fail("link impede a remocao no proximo reboot: " + child);
        if (e.type == EntryType::Folder) {
            if (Status s = collect(child, out); !s) return s;
        } else {
            out.push_back({child, false});
        }
    }
    out.push_back({folder, true});
    return {};
}

}  // namespace

Status scheduleDeleteOnReboot(const std::string& path) {
    if (auto refusal = windowsRemovalRefusal(path)) return fail(*refusal);
    const DWORD attrs = GetFileAttributesW(longPath(path).c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return fail("link nao agendado para o proximo reboot: " + path);
    }
    std::vector<Registration> list;
    if (pathType(path) == PathType::Folder) {
        if (Status s = collect(path, list); !s) return s;
    } else {
        list.push_back({path, false});
    }
    for (const Registration& r : list) {
        const std::string text = rebootRegistrationText(r.path, r.isFolder);
        if (!MoveFileExW(wide(text).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
            return fail(lastSystemError("MoveFileExW", r.path));
        }
    }
    return {};
}
