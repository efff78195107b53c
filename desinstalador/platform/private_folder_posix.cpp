#include "platform/private_folder.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/system.h"

// There are no SIDs here: whoever may read the folder reads it through its
// mode, and only its owner (root, or the run's own account) may change it.
Result<std::string> machineDataFolder() { return tempDir(); }

Result<bool> createFolder(const std::string& path, const FolderRights&) {
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    if (errno == EEXIST) return false;
    return fail(lastSystemError("mkdir", path));
}
