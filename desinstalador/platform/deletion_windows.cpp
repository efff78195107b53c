#include "platform/deletion.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

#include "paths.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/win.h"

namespace {

enum class Node { Folder, File, Link, UnixLink };

// Junctions and symbolic links are name surrogates: they go as links. Wine
// shows a Unix symbolic link with tag 0, and every call it offers to delete
// one acts on the target instead, so such a link cannot be removed from here.
// Any other reparse point (cloud placeholders, deduplicated files) holds its
// own data and goes like a plain file or folder.
Node classify(DWORD attrs, DWORD tag) {
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (tag == 0) return Node::UnixLink;
        if (IsReparseTagNameSurrogate(tag)) return Node::Link;
    }
    return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? Node::Folder : Node::File;
}

bool vanished(DWORD err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }

// The path as the user knows it, without the "\\?\" of the calls.
std::string shown(std::wstring_view p) {
    if (p.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + narrow(p.substr(8));
    if (p.starts_with(L"\\\\?\\")) return narrow(p.substr(4));
    return narrow(p);
}

// One path buffer for the whole walk: each level appends its entry's name and
// cuts it off again.
class TreeRemover {
public:
    explicit TreeRemover(std::wstring path) : path_(std::move(path)) {}

    // Removes what path_ names, described by its directory entry.
    void removeNode(DWORD attrs, DWORD tag) {
        switch (classify(attrs, tag)) {
        case Node::UnixLink:
            if (!first) {
                first = Error::system("link mantido " + shown(path_) + ": remove-lo apagaria o destino do link",
                                      ERROR_REPARSE_TAG_INVALID);
            }
            return;
        case Node::Link:
            clearReadOnly(attrs, true);
            if (attrs & FILE_ATTRIBUTE_DIRECTORY) removeFolder();
            else deleteFile();
            return;
        case Node::File:
            clearReadOnly(attrs, false);
            deleteFile();
            return;
        case Node::Folder:
            if (!removeContents()) return;
            clearReadOnly(attrs, false);
            removeFolder();
            return;
        }
    }

    std::optional<Error> first;

private:
    // False when the folder could not be listed to its end.
    bool removeContents() {
        const size_t base = path_.size();
        path_ += L"\\*";
        WIN32_FIND_DATAW d;
        UniqueFind find(FindFirstFileExW(path_.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                         FIND_FIRST_EX_LARGE_FETCH));
        path_.resize(base);
        if (!find.valid()) {
            const DWORD err = GetLastError();
            if (vanished(err)) return true;
            note("FindFirstFileExW", err);
            return false;
        }
        do {
            const wchar_t* n = d.cFileName;
            if (n[0] == L'.' && (n[1] == L'\0' || (n[1] == L'.' && n[2] == L'\0'))) continue;
            path_.resize(base);
            path_ += L'\\';
            path_ += n;
            removeNode(d.dwFileAttributes, d.dwReserved0);
        } while (FindNextFileW(find.get(), &d));
        const DWORD err = GetLastError();
        path_.resize(base);
        if (err != ERROR_NO_MORE_FILES) {
            note("FindNextFileW", err);
            return false;
        }
        return true;
    }

    // Read-only entries refuse deletion. A link's own attribute is cleared
    // through a handle on the link, since SetFileAttributesW would reach its
    // target; should this fail, the deletion that follows reports why.
    void clearReadOnly(DWORD attrs, bool link) {
        if (!(attrs & FILE_ATTRIBUTE_READONLY)) return;
        constexpr DWORD kKept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE;
        const DWORD kept = (attrs & kKept) ? (attrs & kKept) : FILE_ATTRIBUTE_NORMAL;
        if (!link) {
            SetFileAttributesW(path_.c_str(), kept);
            return;
        }
        UniqueFile h(CreateFileW(path_.c_str(), FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!h) return;
        FILE_BASIC_INFO info{};  // zero times: left as they are
        info.FileAttributes = kept;
        SetFileInformationByHandle(h.get(), FileBasicInfo, &info, sizeof info);
    }

    void deleteFile() {
        if (!DeleteFileW(path_.c_str())) noteUnlessVanished("DeleteFileW");
    }

    void removeFolder() {
        if (!RemoveDirectoryW(path_.c_str())) noteUnlessVanished("RemoveDirectoryW");
    }

    void noteUnlessVanished(std::string_view op) {
        const DWORD err = GetLastError();
        if (!vanished(err)) note(op, err);
    }

    void note(std::string_view op, DWORD err) {
        if (!first) first = systemError(op, shown(path_), err);
    }

    std::wstring path_;
};

}  // namespace

Status removeTree(const std::string& path) {
    if (auto refusal = windowsRemovalRefusal(path)) return fail(Error::system(*refusal, ERROR_INVALID_NAME));
    const std::wstring full = longPath(path);
    // The path's own directory entry tells a link from a folder, as the
    // entries below are told apart.
    WIN32_FIND_DATAW d;
    {
        UniqueFind find(FindFirstFileExW(full.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0));
        if (!find.valid()) {
            const DWORD err = GetLastError();
            if (vanished(err)) return {};
            return fail(systemError("FindFirstFileExW", path, err));
        }
    }
    TreeRemover remover(full);
    remover.removeNode(d.dwFileAttributes, d.dwReserved0);
    if (remover.first) return fail(std::move(*remover.first));
    return {};
}

namespace {

struct Registration {
    std::string path;
    bool isFolder;
};

// The restart deletes a folder only when it is empty by then, and it works
// through its list in order: the entries still inside go first, each folder
// after its own entries. A link left inside would keep the folder anyway, and
// deleting it at restart might reach its target: nothing is registered then.
[[nodiscard]] Status collect(const std::string& folder, std::vector<Registration>& out) {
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
