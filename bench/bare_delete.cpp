// The yardstick of the removal benchmark under Wine: the least a Windows
// program must do to remove a tree. One FindFirstFileExW walk per folder,
// DeleteFileW for files, RemoveDirectoryW for folders once emptied, and the
// read-only attribute cleared where it refuses the deletion. No links are
// met in the benchmark's trees, so none are handled.
//   bare_delete.exe C:\path\to\tree ...
// Exits with 1 when anything stayed behind.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

bool failed = false;

void complain(const wchar_t* op, const std::wstring& path) {
    std::fwprintf(stderr, L"%ls %ls: %lu\n", op, path.c_str(), GetLastError());
    failed = true;
}

void removeEntry(std::wstring& path, DWORD attrs);

void removeContents(std::wstring& path) {
    const size_t base = path.size();
    path += L"\\*";
    WIN32_FIND_DATAW d;
    HANDLE find = FindFirstFileExW(path.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    path.resize(base);
    if (find == INVALID_HANDLE_VALUE) {
        complain(L"FindFirstFileExW", path);
        return;
    }
    do {
        const wchar_t* n = d.cFileName;
        if (n[0] == L'.' && (n[1] == L'\0' || (n[1] == L'.' && n[2] == L'\0'))) continue;
        path.resize(base);
        path += L'\\';
        path += n;
        removeEntry(path, d.dwFileAttributes);
    } while (FindNextFileW(find, &d));
    FindClose(find);
    path.resize(base);
}

void removeEntry(std::wstring& path, DWORD attrs) {
    if (attrs & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
        removeContents(path);
        if (!RemoveDirectoryW(path.c_str())) complain(L"RemoveDirectoryW", path);
    } else if (!DeleteFileW(path.c_str())) {
        complain(L"DeleteFileW", path);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        std::wstring path = argv[i];
        const DWORD attrs = GetFileAttributesW(path.c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES) {
            complain(L"GetFileAttributesW", path);
            continue;
        }
        removeEntry(path, attrs);
    }
    return failed ? 1 : 0;
}
