#include "platform/private_folder.h"

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include "platform/system.h"
#include "platform/win.h"

Result<std::string> machineDataFolder() {
    wchar_t path[MAX_PATH];
    const HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
    if (FAILED(hr)) return fail(systemError("SHGetFolderPathW", "CSIDL_COMMON_APPDATA", static_cast<std::uint32_t>(hr)));
    return narrow(path);
}

Result<bool> createFolder(const std::string& path, const FolderRights& rights) {
    UniqueSecurityDescriptor sd;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(descriptorText(rights)).c_str(), SDDL_REVISION_1,
                                                              sd.out(), nullptr)) {
        return fail(lastSystemError("ConvertStringSecurityDescriptorToSecurityDescriptorW", path));
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
    if (CreateDirectoryW(longPath(path).c_str(), &sa)) return true;
    if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
    return fail(lastSystemError("CreateDirectoryW", path));
}
