#include "platform/tree_removal.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "platform/helper_threads.h"
#include "platform/interrupt.h"
#include "platform/nt_files.h"
#include "platform/system.h"

namespace {

enum class Node { Folder, File, Link, UnixLink };

// Junctions and symbolic links are name surrogates: they go as links. Wine
// shows a Unix symbolic link to a folder with tag 0, and every call it offers
// to delete one acts on the target instead, so such a link cannot be removed
// from here. Any other reparse point (cloud placeholders, deduplicated files)
// holds its own data and goes like a plain file or folder.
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

// An entry as its folder's listing gave it.
struct Listed {
    std::wstring name;
    DWORD attrs;
    DWORD tag;
    std::optional<std::uint64_t> id;
    bool exact = false;  // the ID must match whatever the attributes: the candidate itself
};

// Its final path is its folder's plus its name: not something else that the
// name led to. Under Wine, which opens the target of a Unix link whatever the
// flags, a link to a file lists and opens with the target's ID and
// attributes; only this tells it apart.
bool isNamed(HANDLE h, const std::optional<std::wstring>& folderFinal, const std::wstring& name) {
    if (!folderFinal) return false;
    const auto path = objectPath(h);
    return path && samePath(*path, childPath(*folderFinal, name));
}

// Removes an entry that is not a folder (a file or a link), listed in the
// open folder `parent` whose path is `folder`: opened as itself, never
// entered, deleted through its own handle once it shows the listed name, and
// the listed file ID too when its attributes must change before the deletion
// (another name of the same file is harmless to delete, not to change).
// Safe to call from several threads at once.
std::optional<Error> removeLeaf(HANDLE parent, const std::optional<std::wstring>& parentFinal, const Listed& e,
                                const std::wstring& folder) {
    const auto where = [&] { return shown(childPath(folder, e.name)); };
    const Node node = classify(e.attrs, e.tag);
    if (node == Node::UnixLink) {
        return Error::system("link mantido " + where() + ": remove-lo apagaria o destino do link",
                             ERROR_REPARSE_TAG_INVALID);
    }
    const bool readOnly = e.attrs & FILE_ATTRIBUTE_READONLY;
    UniqueFile h;
    const ACCESS_MASK access = DELETE | FILE_READ_ATTRIBUTES | (readOnly ? FILE_WRITE_ATTRIBUTES : 0);
    const DWORD err = openRelative(parent, e.name, access, node == Node::File ? FILE_NON_DIRECTORY_FILE : 0, h);
    // Gone since the listing is what we wanted; should it still be there
    // after all, its folder's own deletion says so.
    if (err != ERROR_SUCCESS) {
        return vanished(err) ? std::nullopt : std::optional(systemError("NtCreateFile", where(), err));
    }
    if (((readOnly || e.exact) && e.id && !hasId(h.get(), *e.id)) || !isNamed(h.get(), parentFinal, e.name)) {
        return Error::keyed("changedDuringRemoval", "mudou durante a remocao, nao removido: " + where());
    }
    if (const DWORD gone = deleteOpen(h.get(), e.attrs); gone != ERROR_SUCCESS) {
        return systemError("SetFileInformationByHandle", where(), gone);
    }
    return std::nullopt;
}

// One folder of the walk: open, with its final path and the folders of its
// listing, read to the end before anything in it is deleted.
struct Frame {
    UniqueFile handle;
    std::optional<std::wstring> finalPath;  // asked once its files and links are to go
    DWORD attrs;
    size_t pathSize;  // of the walk's path text, up to this folder
    std::vector<Listed> entries;
    size_t next = 0;
    bool listed = true;  // false when the listing stopped short
};

// Walks by handles with an explicit stack: every entry is opened relative to
// its folder's handle without following reparse points, checked to be what
// the listing named, and deleted through its own handle. A folder's other
// entries go first, three at a time (each deletion is mostly a wait on the
// file system), then its folders one by one. The path text only serves the
// messages.
class TreeRemover {
public:
    explicit TreeRemover(std::wstring path) : path_(std::move(path)) {}

    // Removes the entry named by path_, listed in the open folder parent.
    void run(HANDLE parent, std::optional<std::wstring>& parentFinal, const Listed& root) {
        if (classify(root.attrs, root.tag) == Node::Folder) {
            visitFolder(parent, parentFinal, root);
        } else if (auto err = removeLeaf(parent, parentFinal, root, splitLast(path_).folder)) {
            keep(std::move(*err));
        }
        while (!frames_.empty()) {
            if (interruptRequested()) {
                stopped = true;
                return;
            }
            Frame& top = frames_.back();
            if (top.next < top.entries.size()) {
                const size_t i = top.next++;
                path_.resize(top.pathSize);
                path_ = childPath(path_, top.entries[i].name);
                // visitFolder uses the frame's parts only before it pushes a frame.
                visitFolder(top.handle.get(), top.finalPath, top.entries[i]);
            } else {
                path_.resize(top.pathSize);
                if (top.listed) {
                    if (const DWORD err = deleteOpen(top.handle.get(), top.attrs); err != ERROR_SUCCESS) {
                        note("SetFileInformationByHandle", err);
                    } else {
                        runRemovedEntriesHook(1);
                    }
                }
                frames_.pop_back();
            }
        }
    }

    std::optional<Error> first;
    std::atomic<bool> stopped{false};  // interrupted: the rest of the tree stays

private:
    void visitFolder(HANDLE parent, std::optional<std::wstring>& parentFinal, const Listed& e) {
        UniqueFile h;
        constexpr ACCESS_MASK kAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | FILE_TRAVERSE;
        const DWORD err = openRelative(parent, e.name, kAccess, FILE_DIRECTORY_FILE, h);
        if (err != ERROR_SUCCESS) {
            if (!vanished(err)) note("NtCreateFile", err);
            return;
        }
        if (!isListedFolder(h.get(), parent, parentFinal, e)) {
            keep(Error::keyed("changedDuringRemoval", "mudou durante a remocao, nao removido: " + shown(path_)));
            return;
        }
        Frame f{std::move(h), std::nullopt, e.attrs, path_.size(), {}, 0, true};
        list(f);
        frames_.push_back(std::move(f));
        runTreeListedHook(shown(path_));
        removeLeaves(frames_.back());
    }

    // A folder put in the listed one's place, or a link to one (under Wine
    // it opens as its target), has another file ID; a reparse point set on
    // the listed folder keeps the ID and shows in its attributes. The
    // candidate itself, listed by path, must also show its name. Listed
    // folders skip that: Wine's answer costs time in the depth of the path,
    // and a chain of folders would pay it squared.
    bool isListedFolder(HANDLE h, HANDLE parent, std::optional<std::wstring>& parentFinal, const Listed& e) {
        FILE_ATTRIBUTE_TAG_INFO t;
        if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &t, sizeof t)) return false;
        const DWORD tag = (t.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? t.ReparseTag : 0;
        if (classify(t.FileAttributes, tag) != Node::Folder) return false;
        if (e.id) return hasId(h, *e.id);
        if (!parentFinal) parentFinal = objectPath(parent);
        return isNamed(h, parentFinal, e.name);
    }

    // Everything in the top folder but its folders, which stay listed for the
    // walk. Failures are kept in listing order, whichever thread met them.
    void removeLeaves(Frame& f) {
        std::vector<Listed> leaves;
        std::erase_if(f.entries, [&](Listed& e) {
            if (classify(e.attrs, e.tag) == Node::Folder) return false;
            leaves.push_back(std::move(e));
            return true;
        });
        if (leaves.empty()) return;
        f.finalPath = objectPath(f.handle.get());
        std::vector<std::optional<Error>> errors(leaves.size());
        std::vector<char> tried(leaves.size(), 0);
        helpers_.forEach(leaves.size(), [&](size_t i) {
            if (interruptRequested()) {
                stopped = true;
                return;
            }
            tried[i] = 1;
            errors[i] = removeLeaf(f.handle.get(), f.finalPath, leaves[i], path_);
        });
        std::size_t removed = 0;
        for (size_t i = 0; i < leaves.size(); ++i) {
            if (errors[i]) {
                keep(std::move(*errors[i]));
            } else if (tried[i]) {
                ++removed;
            }
        }
        runRemovedEntriesHook(removed);
    }

    void list(Frame& f) {
        constexpr DWORD kBuffer = 64 * 1024;
        if (buffer_.empty()) buffer_.resize(kBuffer / sizeof(std::uint64_t));
        for (;;) {
            if (!GetFileInformationByHandleEx(f.handle.get(), FileIdBothDirectoryInfo, buffer_.data(), kBuffer)) {
                const DWORD err = GetLastError();
                if (err != ERROR_NO_MORE_FILES) {
                    note("GetFileInformationByHandleEx", err);
                    f.listed = false;
                }
                return;
            }
            const auto* base = reinterpret_cast<const unsigned char*>(buffer_.data());
            for (DWORD offset = 0;;) {
                const auto* d = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(base + offset);
                const std::wstring_view n(d->FileName, d->FileNameLength / sizeof(wchar_t));
                if (n != L"." && n != L"..") {
                    const DWORD tag = (d->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? d->EaSize : 0;
                    f.entries.push_back(
                        {std::wstring(n), d->FileAttributes, tag, static_cast<std::uint64_t>(d->FileId.QuadPart)});
                }
                if (d->NextEntryOffset == 0) break;
                offset += d->NextEntryOffset;
            }
        }
    }

    void keep(Error err) {
        if (!first) first = std::move(err);
    }

    void note(std::string_view op, DWORD err) { keep(systemError(op, shown(path_), err)); }

    std::wstring path_;
    std::vector<Frame> frames_;
    std::vector<std::uint64_t> buffer_;  // one listing buffer for the whole walk, 8-byte aligned
    HelperThreads helpers_;
};

// Whether anything answers to the name in the open folder: the path counts as
// removed only once it is gone.
DWORD stillThere(HANDLE parent, const std::wstring& name) {
    UniqueFile h;
    const DWORD err = openRelative(parent, name, FILE_READ_ATTRIBUTES, 0, h);
    if (err == ERROR_SUCCESS) return ERROR_ALREADY_EXISTS;
    return err == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : err;
}

// The drive or share root a clean path starts from, and the names below it.
struct Way {
    std::string root;  // "C:\" or "\\server\share"
    std::vector<std::wstring> names;
};

Way wayOf(const std::string& clean) {
    size_t start = 3;
    if (clean[1] != ':') {
        const size_t share = clean.find('\\', 2);
        start = clean.find('\\', share + 1);
        start = start == std::string::npos ? clean.size() : start + 1;
    }
    Way way{clean.substr(0, start), {}};
    for (size_t at = start; at < clean.size();) {
        const size_t cut = std::min(clean.find('\\', at), clean.size());
        if (cut > at) way.names.push_back(wide(clean.substr(at, cut - at)));
        at = cut + 1;
    }
    return way;
}

// The end of a walk to a folder: its handle, or why there is none.
struct Reached {
    UniqueFile folder;
    std::optional<Error> error;  // pathChanged, or what the system said
    bool missing = false;        // a folder on the way is not there
};

// The folder reached from its drive or share root one name at a time, each
// opened relative to the one before after its parent's listing showed a plain
// folder under that name, and checked to be that folder (same file ID, no
// name surrogate): a link on the way is pathChanged, a missing name or a file
// `missing`. The root is opened by name: the system's drive letters and
// shares are not a user's to change.
Reached reachFolder(const std::string& clean) {
    constexpr ACCESS_MASK kAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
    const Way way = wayOf(clean);
    Reached r;
    r.folder = openFolderByPath(longPath(way.root));
    std::string at = way.root;
    if (!r.folder) {
        const DWORD err = GetLastError();
        if (vanished(err)) r.missing = true;
        else r.error = systemError("NtCreateFile", at, err);
        return r;
    }
    for (const std::wstring& name : way.names) {
        at = joinWindowsPath({at, narrow(name)});
        ListedEntry e;
        DWORD err = listedEntry(r.folder.get(), name, e);
        UniqueFile next;
        if (err == ERROR_SUCCESS) {
            const Node node = classify(e.attrs, e.tag);
            if (node == Node::Link || node == Node::UnixLink) {
                r.error = pathChanged(at);
                return r;
            }
            err = node == Node::File ? ERROR_DIRECTORY
                                     : openRelative(r.folder.get(), name, kAccess, FILE_DIRECTORY_FILE, next);
        }
        // A file on the way: the path names nothing.
        if (vanished(err) || err == ERROR_DIRECTORY) {
            r.missing = true;
            return r;
        }
        if (err != ERROR_SUCCESS) {
            r.error = systemError("NtCreateFile", at, err);
            return r;
        }
        FILE_ATTRIBUTE_TAG_INFO t;
        if (!GetFileInformationByHandleEx(next.get(), FileAttributeTagInfo, &t, sizeof t) ||
            classify(t.FileAttributes, (t.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? t.ReparseTag : 0) !=
                Node::Folder ||
            !hasId(next.get(), e.id)) {
            r.error = pathChanged(at);
            return r;
        }
        r.folder = std::move(next);
    }
    return r;
}

}  // namespace

Status removeTree(const std::string& path, const std::optional<SeenAt>& seen) {
    if (auto refusal = windowsRemovalRefusal(path)) return fail(Error::system(*refusal, ERROR_INVALID_NAME));
    if (!ntCallsPresent()) return fail(Error::system("ntdll sem NtCreateFile ou NtQueryObject", ERROR_PROC_NOT_FOUND));
    const std::string clean = cleanWindowsPath(withoutLongPrefix(path));
    const std::wstring full = longPath(clean);
    const ParentOf where = splitLast(full);
    const size_t cut = clean.find_last_of('\\');
    Reached parent = reachFolder(clean.substr(0, cut == 2 ? 3 : cut));
    if (parent.error) return fail(std::move(*parent.error));
    // Nothing at the path as it was found: gone, unless the path itself
    // changed since, and then what it named may be anywhere.
    if (parent.missing) return seen ? fail(pathChanged(path)) : Status{};
    if (seen && identityOf(parent.folder.get()) != seen->folder) return fail(pathChanged(shown(where.folder)));
    // The path's own directory entry, through its folder, tells a link from
    // a folder, as the entries below are told apart.
    ListedEntry e;
    if (const DWORD err = listedEntry(parent.folder.get(), where.name, e); err != ERROR_SUCCESS) {
        if (vanished(err)) return {};
        return fail(systemError("NtQueryDirectoryFile", path, err));
    }
    if (seen && (e.id != seen->object.file || seen->object.volume != seen->folder.volume)) {
        return fail(pathChanged(path));
    }
    std::optional<std::wstring> parentFinal = objectPath(parent.folder.get());
    if (!parentFinal) return fail(lastSystemError("NtQueryObject", shown(where.folder)));

    TreeRemover remover(full);
    remover.run(parent.folder.get(), parentFinal, {where.name, e.attrs, e.tag, e.id, true});
    if (remover.stopped) return fail(interruptedRemoval(path));
    if (remover.first) return fail(std::move(*remover.first));
    // Wine keeps the path a handle was opened with: a folder moved meanwhile
    // takes a deletion as done and keeps everything.
    if (const DWORD err = stillThere(parent.folder.get(), where.name); err != ERROR_SUCCESS) {
        if (err == ERROR_ALREADY_EXISTS) return fail(Error::keyed("stillPresent", "continua presente apos a remocao: " + path));
        return fail(systemError("NtCreateFile", path, err));
    }
    return {};
}

std::optional<SeenAt> seenAt(const std::string& path) {
    if (windowsRemovalRefusal(path) || !ntCallsPresent()) return std::nullopt;
    const ParentOf where = splitLast(longPath(path));
    const UniqueFile parent = openFolderByPath(where.folder);
    UniqueFile h;
    if (!parent || openRelative(parent.get(), where.name, FILE_READ_ATTRIBUTES, 0, h) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const auto folder = identityOf(parent.get());
    const auto file = fileIdOf(h.get());
    if (!folder || !file) return std::nullopt;
    return SeenAt{{folder->volume, *file}, *folder};
}
