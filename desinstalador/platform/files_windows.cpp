#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/paths.h"
#include "platform/system.h"
#include "platform/win.h"

namespace {

// Opens a path with backup semantics (a folder needs them), never while the
// hive privileges are on (BackupPrivilegesLock).
UniqueFile openByName(const std::string& path, DWORD access, DWORD flags = 0) {
    const BackupPrivilegesLock privilegesOff(BackupPrivilegesLock::Mode::Shared);
    return UniqueFile(CreateFileW(longPath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
}

// Junctions and symbolic links are name surrogates; Wine shows a Unix
// symbolic link with tag 0. Either way the entry is a link, not a folder. A
// reparse point's tag comes in the entry's EaSize.
EntryType entryType(const FILE_FULL_DIR_INFO& d) {
    const bool reparse = d.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    const DWORD tag = reparse ? d.EaSize : 0;
    if (reparse && (tag == 0 || IsReparseTagNameSurrogate(tag))) return EntryType::Link;
    if (d.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EntryType::Folder;
    return EntryType::Other;
}


// The handle reaches the file that `path` names, not one that a junction or
// a link on the way (a Unix link under Wine, which no open flag keeps from
// being followed) leads to. Short names in the path count as their long
// ones.
Status landsWhereAsked(HANDLE h, const std::string& path) {
    const Result<std::string> final = finalPathOf(h, path);
    if (!final) return fail(final.error());
    const Result<std::string> abs = absolutePath(path);
    std::wstring asked = longPath(cleanPath(abs ? *abs : path));
    std::wstring full(asked.size() + MAX_PATH, L'\0');
    const DWORD n = GetLongPathNameW(asked.c_str(), full.data(), static_cast<DWORD>(full.size()));
    if (n > 0 && n < full.size()) asked.assign(full.data(), n);
    std::string expected = narrow(asked);
    if (startsWith(expected, "\\\\?\\UNC\\")) expected = "\\\\" + expected.substr(8);
    else if (startsWith(expected, "\\\\?\\")) expected = expected.substr(4);
    if (equalFold(*final, expected)) return {};
    return fail(Error::keyed("redirectedPath", path + " leva a " + *final + " (link ou juncao no caminho); recusado"));
}

Error linkRefused(const std::string& path) { return Error::keyed("linkRefused", path + " e um link; recusado"); }

// A link at the last component: refused, whether the system shows it as a
// reparse point (Windows) or only by where it leads (Wine).
Status notALink(const std::string& path) {
    const UniqueFile h = openByName(path, FILE_READ_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT);
    if (!h) return {};  // nothing there yet, or nothing we may look at: the write says which
    FILE_BASIC_INFO info;
    if (GetFileInformationByHandleEx(h.get(), FileBasicInfo, &info, sizeof info) &&
        (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return fail(linkRefused(path));
    }
    if (const Status s = landsWhereAsked(h.get(), path); !s) return fail(linkRefused(path));
    return {};
}

UniqueFile openFolder(const std::string& path) { return openByName(path, FILE_LIST_DIRECTORY | SYNCHRONIZE); }

// The entries come through the folder's handle 64 KiB at a time:
// FindFirstFileExW takes them from Wine a few at a time, and over the
// detection roots took a quarter longer.
Result<std::vector<DirEntry>> entriesOf(HANDLE folder, const std::string& path) {
    constexpr DWORD kBuffer = 64 * 1024;
    thread_local std::vector<std::uint64_t> buffer(kBuffer / sizeof(std::uint64_t));  // 8-byte aligned
    std::vector<DirEntry> entries;
    bool first = true;
    for (;; first = false) {
        if (!GetFileInformationByHandleEx(folder, FileFullDirectoryInfo, buffer.data(), kBuffer)) break;
        const auto* base = reinterpret_cast<const unsigned char*>(buffer.data());
        for (DWORD offset = 0;;) {
            const auto* d = reinterpret_cast<const FILE_FULL_DIR_INFO*>(base + offset);
            const std::wstring_view name(d->FileName, d->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") entries.push_back({narrow(name), entryType(*d)});
            if (d->NextEntryOffset == 0) break;
            offset += d->NextEntryOffset;
        }
    }
    // A first read that finds no entry at all says "not found": the folder is
    // empty.
    const DWORD err = GetLastError();
    if (err == ERROR_NO_MORE_FILES || (first && err == ERROR_FILE_NOT_FOUND)) return entries;
    return fail(systemError("GetFileInformationByHandleEx", path, err));
}

// Takes back a file that this process created and still holds with DELETE.
void deleteThrough(HANDLE h) {
    FILE_DISPOSITION_INFO d{TRUE};
    SetFileInformationByHandle(h, FileDispositionInfo, &d, sizeof d);
}

}  // namespace

Result<std::string> finalPathOf(HANDLE h, const std::string& shown) {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return fail(lastSystemError("GetFinalPathNameByHandleW", shown));
        const bool fits = n < buf.size();
        buf.resize(n);
        if (fits) break;
    }
    std::string p = narrow(buf);
    if (startsWith(p, "\\\\?\\UNC\\")) return "\\\\" + p.substr(8);
    if (startsWith(p, "\\\\?\\")) return p.substr(4);
    return p;
}

Result<std::vector<DirEntry>> listDirUnsorted(const std::string& path) {
    const UniqueFile folder = openFolder(path);
    if (!folder) return fail(lastSystemError("CreateFileW", path));
    return entriesOf(folder.get(), path);
}

// Under Wine an open costs twice the question of where the open handle leads.
Result<FolderListing> listFolder(const std::string& path) {
    const UniqueFile folder = openFolder(path);
    if (!folder) return fail(lastSystemError("CreateFileW", path));
    Result<std::string> final = finalPathOf(folder.get(), path);
    if (!final) return fail(std::move(final.error()));
    Result<std::vector<DirEntry>> entries = entriesOf(folder.get(), path);
    if (!entries) return fail(std::move(entries.error()));
    return FolderListing{std::move(*final), std::move(*entries)};
}

PathType pathType(const std::string& path) {
    // The attributes by name cost a tenth of an open under Wine, but they
    // describe a link itself, not what it leads to: a reparse point, and
    // whatever the name alone cannot tell, is opened instead.
    WIN32_FILE_ATTRIBUTE_DATA byName;
    if (GetFileAttributesExW(longPath(path).c_str(), GetFileExInfoStandard, &byName) &&
        !(byName.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return (byName.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathType::Folder : PathType::File;
    }
    // Opening the path follows a link.
    const UniqueFile h = openByName(path, FILE_READ_ATTRIBUTES);
    if (!h) return PathType::Missing;
    // The attributes alone: GetFileInformationByHandle also asks for the
    // volume's serial number, which Wine fetches from its mount manager, a
    // round trip to another process for each path.
    FILE_BASIC_INFO info;
    if (!GetFileInformationByHandleEx(h.get(), FileBasicInfo, &info, sizeof info)) return PathType::Missing;
    return (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathType::Folder : PathType::File;
}

Result<std::string> finalPath(const std::string& path) {
    const UniqueFile h = openByName(path, FILE_READ_ATTRIBUTES);
    if (!h) return fail(lastSystemError("open", path));
    return finalPathOf(h.get(), path);
}

bool isPlainLocalPath(std::string_view path) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return path.size() >= 3 && letter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

Result<std::uint64_t> fileSize(const std::string& path) {
    const UniqueFile h = openByName(path, FILE_READ_ATTRIBUTES);
    if (!h) return fail(lastSystemError("CreateFileW", path));
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h.get(), &size)) return fail(lastSystemError("GetFileSizeEx", path));
    return static_cast<std::uint64_t>(size.QuadPart);
}

Result<std::string> readFile(const std::string& path) {
    UniqueFile h(CreateFileW(longPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return fail(lastSystemError("open", path));
    std::string content;
    // Sized once: a hosts file can hold megabytes.
    LARGE_INTEGER size;
    if (GetFileSizeEx(h.get(), &size) && size.QuadPart > 0) content.reserve(static_cast<size_t>(size.QuadPart));
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) return fail(lastSystemError("read", path));
        if (n == 0) break;
        content.append(buf, n);
    }
    return content;
}

Result<std::string> readFileHead(const std::string& path, std::size_t maxBytes) {
    UniqueFile h(CreateFileW(longPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return fail(lastSystemError("open", path));
    std::string content;
    char buf[16384];
    while (content.size() < maxBytes) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min(sizeof buf, maxBytes - content.size()));
        if (!ReadFile(h.get(), buf, want, &n, nullptr)) return fail(lastSystemError("read", path));
        if (n == 0) break;
        content.append(buf, n);
    }
    return content;
}

Status writeFile(const std::string& path, std::string_view data) {
    UniqueFile h(CreateFileW(longPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
    if (!h) return fail(lastSystemError("open", path));
    DWORD written = 0;
    if (!WriteFile(h.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) ||
        written != data.size()) {
        return fail(lastSystemError("write", path));
    }
    if (!CloseHandle(h.release())) return fail(lastSystemError("close", path));
    return {};
}

Status replaceFile(const std::string& path, std::string_view data) {
    if (const Status s = notALink(path); !s) return s;
    std::string temp;
    UniqueFile h;
    for (int attempt = 0; !h; ++attempt) {
        temp = temporaryNameFor(path);
        h.reset(CreateFileW(longPath(temp).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
        const DWORD err = GetLastError();
        if (!h && err == ERROR_PATH_NOT_FOUND) return fail(missingFolderError(path, err));
        if (!h && (attempt + 1 == kTemporaryNameTries || (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS))) {
            return fail(systemError("open", temp, err));
        }
    }
    const Status written = [&]() -> Status {
        if (const Status s = landsWhereAsked(h.get(), temp); !s) return s;
        DWORD n = 0;
        if (!WriteFile(h.get(), data.data(), static_cast<DWORD>(data.size()), &n, nullptr) || n != data.size()) {
            return fail(lastSystemError("write", temp));
        }
        if (!FlushFileBuffers(h.get())) return fail(lastSystemError("FlushFileBuffers", temp));
        return {};
    }();
    if (!written) {
        deleteThrough(h.get());
        return written;
    }
    if (!CloseHandle(h.release())) return fail(lastSystemError("close", temp));
    const std::wstring wideTemp = longPath(temp);
    if (!MoveFileExW(wideTemp.c_str(), longPath(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const Error e = lastSystemError("MoveFileExW", path);
        DeleteFileW(wideTemp.c_str());
        return fail(e);
    }
    return {};
}

struct AppendFile::Handle {
    UniqueFile file;
};

Result<AppendFile> AppendFile::open(const std::string& path, Creation creation) {
    // FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | READ_CONTROL |
    // SYNCHRONIZE: every write lands at the end, also with other writers.
    constexpr DWORD kAppendAccess = 0x120114;
    const bool newOnly = creation == Creation::NewOnly;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
    // DELETE only to take back a new file that landed elsewhere.
    UniqueFile h(CreateFileW(wide(path).c_str(), kAppendAccess | (newOnly ? DELETE : 0),
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, newOnly ? CREATE_NEW : OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return fail(lastSystemError("open", path));
    FILE_BASIC_INFO info;
    if (!GetFileInformationByHandleEx(h.get(), FileBasicInfo, &info, sizeof info)) {
        return fail(lastSystemError("GetFileInformationByHandleEx", path));
    }
    if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return fail(linkRefused(path));
    if (const Status s = landsWhereAsked(h.get(), path); !s) {
        if (newOnly) deleteThrough(h.get());
        return fail(s.error());
    }
    return AppendFile(std::make_unique<Handle>(std::move(h)));
}

AppendFile::AppendFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
AppendFile::AppendFile(AppendFile&&) noexcept = default;
AppendFile& AppendFile::operator=(AppendFile&&) noexcept = default;
AppendFile::~AppendFile() = default;

bool AppendFile::write(std::string_view data) {
    DWORD written = 0;
    return handle_ && handle_->file &&
           WriteFile(handle_->file.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
           written == data.size();
}

Status AppendFile::close() {
    if (!handle_ || !handle_->file) return {};
    HANDLE h = handle_->file.release();
    FlushFileBuffers(h);
    if (!CloseHandle(h)) return fail(lastSystemError("close"));
    return {};
}

bool isLockedError(const Error& e) {
    const auto code = e.systemCode();
    return code && (*code == ERROR_ACCESS_DENIED || *code == ERROR_SHARING_VIOLATION || *code == ERROR_LOCK_VIOLATION);
}

bool isHeldError(const Error& e) {
    const auto code = e.systemCode();
    return code && (*code == ERROR_SHARING_VIOLATION || *code == ERROR_LOCK_VIOLATION);
}

bool isNotFoundError(const Error& e) {
    const auto code = e.systemCode();
    return code && (*code == ERROR_FILE_NOT_FOUND || *code == ERROR_PATH_NOT_FOUND);
}
