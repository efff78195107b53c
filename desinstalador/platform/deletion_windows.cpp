#include "platform/deletion.h"

#include <winternl.h>

#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "paths.h"
#include "platform/files.h"
#include "platform/helper_threads.h"
#include "platform/system.h"
#include "platform/trust.h"
#include "platform/win.h"

namespace {

// Newer than the headers' target system; the call tells whether it is there.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
struct DispositionInfoEx {
    DWORD Flags;
};
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;

// ntdll's relative open, looked up at run time: ntdll is in every process,
// its import library is not in every toolchain.
struct Ntdll {
    using CreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                          ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
    using QueryObjectFn = NTSTATUS(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    using QueryFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
    using StatusToDosFn = ULONG(NTAPI*)(NTSTATUS);
    CreateFileFn createFile = nullptr;
    QueryObjectFn queryObject = nullptr;
    QueryFileFn queryFile = nullptr;
    StatusToDosFn toDos = nullptr;
    bool complete() const { return createFile && queryObject && queryFile && toDos; }
};

const Ntdll& ntdll() {
    static const Ntdll n = [] {
        Ntdll r;
        const HMODULE m = GetModuleHandleW(L"ntdll.dll");
        if (!m) return r;
        r.createFile = reinterpret_cast<Ntdll::CreateFileFn>(reinterpret_cast<void*>(GetProcAddress(m, "NtCreateFile")));
        r.queryObject =
            reinterpret_cast<Ntdll::QueryObjectFn>(reinterpret_cast<void*>(GetProcAddress(m, "NtQueryObject")));
        r.queryFile = reinterpret_cast<Ntdll::QueryFileFn>(
            reinterpret_cast<void*>(GetProcAddress(m, "NtQueryInformationFile")));
        r.toDos = reinterpret_cast<Ntdll::StatusToDosFn>(
            reinterpret_cast<void*>(GetProcAddress(m, "RtlNtStatusToDosError")));
        return r;
    }();
    return n;
}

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
    std::optional<std::uint64_t> id;  // unknown for the path given
};

// The object's full path as the system names it now, whatever the drive
// letters and links above it say. NtQueryObject rather than
// GetFinalPathNameByHandleW: Wine's gives up past MAX_PATH.
std::optional<std::wstring> finalPath(HANDLE h) {
    constexpr NTSTATUS kBufferOverflow = static_cast<NTSTATUS>(0x80000005);
    constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);
    constexpr NTSTATUS kBufferTooSmall = static_cast<NTSTATUS>(0xC0000023);
    constexpr ULONG kObjectNameInformation = 1;
    const Ntdll& nt = ntdll();
    thread_local std::vector<std::uint64_t> buf(512);  // 4 KiB, aligned for the UNICODE_STRING in front
    for (;;) {
        const ULONG bytes = static_cast<ULONG>(buf.size() * sizeof(std::uint64_t));
        ULONG needed = 0;
        const NTSTATUS status = nt.queryObject(h, kObjectNameInformation, buf.data(), bytes, &needed);
        if (status >= 0) {
            const auto* name = reinterpret_cast<const UNICODE_STRING*>(buf.data());
            return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
        }
        if ((status != kBufferOverflow && status != kInfoLengthMismatch && status != kBufferTooSmall) ||
            bytes >= 256 * 1024) {
            SetLastError(nt.toDos(status));
            return std::nullopt;
        }
        buf.resize(std::max<size_t>(buf.size() * 2, needed / sizeof(std::uint64_t) + 1));
    }
}

constexpr ULONG kFileCompleteIfOplocked = 0x00000100;

// NtCreateFile's FILE_OPEN of `name` (relative to `root` when given, else a
// full NT name), never with backup intent: a DACL that keeps an
// administrator out keeps this run out too. ERROR_FILE_NOT_FOUND when nothing
// answers to the name.
DWORD ntOpen(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG options, UniqueFile& out) {
    const Ntdll& nt = ntdll();
    UNICODE_STRING n;
    n.Buffer = const_cast<PWSTR>(name.c_str());
    n.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    n.MaximumLength = n.Length;
    OBJECT_ATTRIBUTES attr{};
    attr.Length = sizeof attr;
    attr.RootDirectory = root;
    attr.ObjectName = &n;
    attr.Attributes = root ? 0 : OBJ_CASE_INSENSITIVE;
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    const NTSTATUS status =
        nt.createFile(&h, access | SYNCHRONIZE, &attr, &io, nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      FILE_OPEN, options | FILE_SYNCHRONOUS_IO_NONALERT | kFileCompleteIfOplocked, nullptr, 0);
    switch (classifyOpenStatus(status)) {
    case OpenOutcome::Opened: out.reset(h); return ERROR_SUCCESS;
    case OpenOutcome::Busy: CloseHandle(h); return ERROR_SHARING_VIOLATION;
    case OpenOutcome::Missing: return ERROR_FILE_NOT_FOUND;
    case OpenOutcome::Failed: break;
    }
    return nt.toDos(status);
}

// Opens the entry `name` of the open folder `parent` without following a
// reparse point.
DWORD openRelative(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG options, UniqueFile& out) {
    return ntOpen(parent, name, access, options | FILE_OPEN_REPARSE_POINT, out);
}

bool samePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::wstring childPath(const std::wstring& folder, const std::wstring& name) {
    return (folder.ends_with(L'\\') ? folder : folder + L'\\') + name;
}

// The folder that holds the path, opened by its path: links above the
// candidate are the machine's own (a profile's Desktop may well be one).
struct ParentOf {
    std::wstring folder;
    std::wstring name;
};

ParentOf splitLast(const std::wstring& full) {
    const size_t cut = full.find_last_of(L'\\');
    std::wstring folder = full.substr(0, cut);
    if (folder.ends_with(L':')) folder += L'\\';
    return {folder, full.substr(cut + 1)};
}

// The file ID alone (FileInternalInformation): GetFileInformationByHandle
// asks Wine for the name too, which costs time in the path's depth.
bool hasId(HANDLE h, std::uint64_t listed) {
    constexpr ULONG kFileInternalInformation = 6;
    LARGE_INTEGER id{};
    IO_STATUS_BLOCK io{};
    return ntdll().queryFile(h, &io, &id, sizeof id, kFileInternalInformation) >= 0 &&
           static_cast<std::uint64_t>(id.QuadPart) == listed;
}

// Its final path is its folder's plus its name: not something else that the
// name led to. Under Wine, which opens the target of a Unix link whatever the
// flags, a link to a file lists and opens with the target's ID and
// attributes; only this tells it apart.
bool isNamed(HANDLE h, const std::optional<std::wstring>& folderFinal, const std::wstring& name) {
    if (!folderFinal) return false;
    const auto path = finalPath(h);
    return path && samePath(*path, childPath(*folderFinal, name));
}

// Deletes through the handle: at once and ignoring the read-only attribute
// where the system can; elsewhere the attribute is cleared through the same
// handle first. ERROR_SUCCESS or why not.
DWORD deleteOpen(HANDLE h, DWORD attrs) {
    static std::atomic<bool> noDispositionEx = false;
    if (!noDispositionEx) {
        DispositionInfoEx ex{kDispositionDelete | kDispositionPosixSemantics | kDispositionIgnoreReadOnly};
        if (SetFileInformationByHandle(h, kFileDispositionInfoEx, &ex, sizeof ex)) return ERROR_SUCCESS;
        const DWORD err = GetLastError();
        if (err != ERROR_INVALID_PARAMETER && err != ERROR_INVALID_FUNCTION && err != ERROR_NOT_SUPPORTED) return err;
        noDispositionEx = true;
    }
    if (attrs & FILE_ATTRIBUTE_READONLY) {
        constexpr DWORD kKept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY |
                                FILE_ATTRIBUTE_OFFLINE;
        FILE_BASIC_INFO basic{};  // zero times: left as they are
        basic.FileAttributes = (attrs & kKept) ? (attrs & kKept) : FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);  // the deletion says why, if it fails
    }
    FILE_DISPOSITION_INFO d{TRUE};
    return SetFileInformationByHandle(h, FileDispositionInfo, &d, sizeof d) ? ERROR_SUCCESS : GetLastError();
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
    if ((readOnly && e.id && !hasId(h.get(), *e.id)) || !isNamed(h.get(), parentFinal, e.name)) {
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
        if (!parentFinal) parentFinal = finalPath(parent);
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
        f.finalPath = finalPath(f.handle.get());
        std::vector<std::optional<Error>> errors(leaves.size());
        helpers_.forEach(leaves.size(),
                         [&](size_t i) { errors[i] = removeLeaf(f.handle.get(), f.finalPath, leaves[i], path_); });
        std::size_t removed = 0;
        for (std::optional<Error>& err : errors) {
            if (err) {
                keep(std::move(*err));
            } else {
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

// A folder by its "\\?\" path, as a directory through the native API:
// CreateFileW opens one only with backup semantics. Null with the error set
// when it does not open.
UniqueFile openFolderByPath(const std::wstring& path) {
    const std::wstring ntName = path.starts_with(L"\\\\?\\") ? L"\\??\\" + path.substr(4) : path;
    UniqueFile h;
    const DWORD err = ntOpen(nullptr, ntName, FILE_LIST_DIRECTORY | FILE_TRAVERSE, FILE_DIRECTORY_FILE, h);
    if (err != ERROR_SUCCESS) SetLastError(err);
    return h;
}

// The path names a file or folder of its own, not a link: opened through its
// folder, it is no reparse point and its final path is its folder's plus its
// name (under Wine, a Unix link to a file opens as the target, elsewhere).
bool isPlainEntry(const std::string& path) {
    const ParentOf where = splitLast(longPath(path));
    UniqueFile parent = openFolderByPath(where.folder);
    if (!parent) return false;
    const auto parentFinal = finalPath(parent.get());
    UniqueFile h;
    if (!parentFinal || openRelative(parent.get(), where.name, FILE_READ_ATTRIBUTES, 0, h) != ERROR_SUCCESS) {
        return false;
    }
    FILE_ATTRIBUTE_TAG_INFO t;
    if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &t, sizeof t) ||
        (t.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return false;
    }
    const auto final = finalPath(h.get());
    return final && samePath(*final, childPath(*parentFinal, where.name));
}

}  // namespace

Status removeTree(const std::string& path) {
    if (auto refusal = windowsRemovalRefusal(path)) return fail(Error::system(*refusal, ERROR_INVALID_NAME));
    if (!ntdll().complete()) return fail(Error::system("ntdll sem NtCreateFile ou NtQueryObject", ERROR_PROC_NOT_FOUND));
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
    const ParentOf where = splitLast(full);
    UniqueFile parent = openFolderByPath(where.folder);
    if (!parent) {
        const DWORD err = GetLastError();
        if (vanished(err)) return {};
        return fail(systemError("CreateFileW", shown(where.folder), err));
    }
    std::optional<std::wstring> parentFinal = finalPath(parent.get());
    if (!parentFinal) return fail(lastSystemError("NtQueryObject", shown(where.folder)));

    TreeRemover remover(full);
    remover.run(parent.get(), parentFinal, {where.name, d.dwFileAttributes, d.dwReserved0, std::nullopt});
    if (remover.first) return fail(std::move(*remover.first));
    // Wine keeps the path a handle was opened with: a folder moved meanwhile
    // takes a deletion as done and keeps everything.
    if (const DWORD err = stillThere(parent.get(), where.name); err != ERROR_SUCCESS) {
        if (err == ERROR_ALREADY_EXISTS) return fail(Error::keyed("stillPresent", "continua presente apos a remocao: " + path));
        return fail(systemError("NtCreateFile", path, err));
    }
    return {};
}

namespace {

// A folder inside the candidate, relied on whole: trusted by the rule without
// the run's own user, and no reparse point.
bool onlyAdminsCanChangeFolder(const std::string& path) {
    const DWORD attrs = GetFileAttributesW(longPath(path).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    if (const auto hook = restartRegistrationHooks().adminsOnly) return hook(cleanWindowsPath(withoutLongPrefix(path)));
    return trustedObject(path, TrustOwnUser::No);
}

// The first entry that keeps the folder from being empty, down to the
// deepest first one (the path that resisted); nothing when it is empty. A
// folder that cannot be listed is named itself: it cannot be shown empty.
// An entry deleted already but kept by another handle counts too: by then
// its holder may well be gone, and another run says so.
std::optional<std::string> firstEntryLeft(const std::string& folder) {
    std::optional<std::string> left;
    for (std::string at = folder;;) {
        const auto entries = listDir(at);
        if (!entries) return at;
        if (entries->empty()) return left;
        const DirEntry& first = entries->front();
        left = joinWindowsPath({at, first.name});
        if (first.type != EntryType::Folder) return left;
        at = *left;
    }
}

constexpr const wchar_t* kSessionManager = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr const wchar_t* kPendingRenames = L"PendingFileRenameOperations";

// The restart registrations of one call, taken back if the call fails.
class Registrations {
public:
    ~Registrations() {
        if (!kept_) takeBack();
    }
    [[nodiscard]] Status add(const std::string& path, bool isFolder) {
        const std::string text = rebootRegistrationText(path, isFolder);
        if (const auto refuse = restartRegistrationHooks().refuse; refuse && refuse(path)) {
            return fail(systemError("MoveFileExW", path, ERROR_ACCESS_DENIED));
        }
        if (!MoveFileExW(wide(text).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
            return fail(lastSystemError("MoveFileExW", path));
        }
        texts_.push_back(wide(text));
        return {};
    }
    void keep() { kept_ = true; }

    // Rewrites the system's list without the pairs this call added: the last
    // pair with each of its texts and no new name.
    void takeBack() {
        if (texts_.empty()) return;
        ScopeExit forget([&] { texts_.clear(); });
        DWORD bytes = 0;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingRenames, RRF_RT_REG_MULTI_SZ, nullptr, nullptr,
                         &bytes) != ERROR_SUCCESS) {
            return;
        }
        std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
        if (RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingRenames, RRF_RT_REG_MULTI_SZ, nullptr,
                         data.data(), &bytes) != ERROR_SUCCESS) {
            return;
        }
        data.resize(bytes / sizeof(wchar_t));
        std::vector<std::pair<std::wstring, std::wstring>> pairs;
        for (size_t i = 0; i < data.size();) {
            const std::wstring from(data.c_str() + i);
            if (from.empty()) break;  // the list's terminator
            i += from.size() + 1;
            std::wstring to = i < data.size() ? std::wstring(data.c_str() + i) : std::wstring();
            i += to.size() + 1;
            pairs.emplace_back(from, std::move(to));
        }
        for (auto t = texts_.rbegin(); t != texts_.rend(); ++t) {
            for (size_t k = pairs.size(); k-- > 0;) {
                if (pairs[k].first == *t && pairs[k].second.empty()) {
                    pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(k));
                    break;
                }
            }
        }
        UniqueKey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, key.out()) != ERROR_SUCCESS) return;
        if (pairs.empty()) {
            RegDeleteValueW(key.get(), kPendingRenames);
            return;
        }
        std::wstring out;
        for (const auto& [from, to] : pairs) {
            out += from;
            out += L'\0';
            out += to;
            out += L'\0';
        }
        out += L'\0';
        RegSetValueExW(key.get(), kPendingRenames, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(out.data()),
                       static_cast<DWORD>(out.size() * sizeof(wchar_t)));
    }

private:
    std::vector<std::wstring> texts_;
    bool kept_ = false;
};

struct Level {
    std::string folder;
    std::vector<DirEntry> entries;
    size_t next = 0;
};

// The entries of an administrators-only folder, each folder after its own
// entries, so the restart empties each folder before it deletes it. Nothing
// but the folder itself when some folder inside is one a user may change.
[[nodiscard]] Result<RebootScope> registerEntries(const std::string& folder, Registrations& done) {
    std::vector<Level> levels;
    auto open = [&](const std::string& path) -> Status {
        auto entries = listDir(path);
        if (!entries) return fail(entries.error());
        levels.push_back({path, std::move(*entries), 0});
        return {};
    };
    if (Status s = open(folder); !s) return fail(s.error());
    while (!levels.empty()) {
        Level& top = levels.back();
        if (top.next == top.entries.size()) {
            const std::string path = top.folder;
            levels.pop_back();
            if (Status s = done.add(path, true); !s) return fail(s.error());
            continue;
        }
        const DirEntry& e = top.entries[top.next++];
        const std::string child = joinWindowsPath({top.folder, e.name});
        if (e.type == EntryType::Link || !isPlainEntry(child)) {
            return fail("link impede a remocao no proximo reboot: " + child);
        }
        if (e.type != EntryType::Folder) {
            if (Status s = done.add(child, false); !s) return fail(s.error());
            continue;
        }
        if (!onlyAdminsCanChangeFolder(child)) return RebootScope::OnlyIfEmpty;
        if (Status s = open(child); !s) return fail(s.error());
    }
    return RebootScope::Whole;
}

}  // namespace

bool onlyAdminsCanChange(const std::string& path) {
    if (windowsRemovalRefusal(path)) return false;
    const auto hook = restartRegistrationHooks().adminsOnly;
    if (!hook) return !untrustedPart(path, TrustOwnUser::No);
    // The hook stands for each folder's owner and DACL, from the drive root
    // down to the path, as the rule climbs them.
    const std::string clean = cleanWindowsPath(withoutLongPrefix(path));
    if (clean.size() < 4 || clean[1] != ':' || !hook(clean.substr(0, 3))) return false;
    for (size_t cut = clean.find('\\', 3);; cut = clean.find('\\', cut + 1)) {
        if (!onlyAdminsCanChangeFolder(clean.substr(0, cut))) return false;
        if (cut == std::string::npos) return true;
    }
}

Result<RebootScope> scheduleDeleteOnReboot(const std::string& path, const Error& why) {
    if (windowsRemovalRefusal(path)) return fail(why);
    const PathType type = pathType(path);
    if (type != PathType::Missing && !isPlainEntry(path)) return fail(why);
    // In a tree a user can change, a folder on the way may be a junction by
    // the restart, and the name would lead the deletion elsewhere.
    const bool trusted = onlyAdminsCanChange(path);
    Registrations done;
    if (type != PathType::Folder) {
        if (!trusted || !done.add(path, false)) return fail(why);
        done.keep();
        return RebootScope::Whole;
    }
    if (trusted) {
        const auto scope = registerEntries(path, done);
        if (!scope) return fail(why);
        if (*scope == RebootScope::Whole) {
            done.keep();
            return RebootScope::Whole;
        }
        done.takeBack();
    }
    // The folder alone goes at the restart only if it is empty by then, and
    // nothing will empty it: what it still holds stays, and so does it.
    if (const auto left = firstEntryLeft(path)) {
        return fail(Error::wrap(*left + " continua presente; a pasta so seria apagada no reboot se estivesse vazia: "
                                        "execute novamente apos reiniciar",
                                why)
                        .keyedAs("untrustedTree"));
    }
    if (!done.add(path, true)) return fail(why);
    done.keep();
    return RebootScope::OnlyIfEmpty;
}
