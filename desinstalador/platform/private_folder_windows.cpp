#include "platform/private_folder.h"

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include "platform/system.h"
#include "platform/win.h"

Result<std::string> machineDataFolder() {
    // shell32 is loaded for this one call only: imported, it brings the shell's
    // DLLs (user32, gdi32 and more) into every run, about 45 ms of each start
    // under Wine, for a folder that only the elevated copy of another account
    // asks.
    const UniqueModule shell32(LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!shell32) return fail(lastSystemError("LoadLibraryExW", "shell32.dll"));
    using GetFolderPathFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    const auto getFolderPath = systemFunction<GetFolderPathFn>(L"shell32.dll", "SHGetFolderPathW");
    if (!getFolderPath) return fail(lastSystemError("GetProcAddress", "SHGetFolderPathW"));
    wchar_t path[MAX_PATH];
    const HRESULT hr = getFolderPath(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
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
