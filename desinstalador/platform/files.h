// File-system access: folder listing, whole-file reads, writes and atomic
// replacement, appending,
// and telling a locked path from a refused one. Links are reported as links
// and never followed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// What a file or folder is, whichever of its names reached it (hard links
// are one file): its volume (serial number on Windows, st_dev natively) and
// its number there (the file ID, st_ino natively).
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

enum class EntryType { Folder, Link, Other };

struct DirEntry {
    std::string name;
    EntryType type;
};

// The entries of one folder ("." and ".." left out), in the order the file
// system gives them. A folder that cannot be listed completely is an error.
// A directory entry that is a junction, a symbolic link or a reparse point of
// tag 0 (how Wine shows a Unix symbolic link) is a Link, never a Folder.
[[nodiscard]] Result<std::vector<DirEntry>> listDirUnsorted(const std::string& path);
// The same, sorted by the byte order of their UTF-8 names.
[[nodiscard]] Result<std::vector<DirEntry>> listDir(const std::string& path);

// A folder's entries, as listDirUnsorted gives them, and where the folder
// really is, as finalPath says, both through one handle on it.
struct FolderListing {
    std::string finalPath;
    std::vector<DirEntry> entries;
};
[[nodiscard]] Result<FolderListing> listFolder(const std::string& path);

enum class PathType { Missing, File, Folder };
// What the path names, following links; Missing when it cannot be read.
PathType pathType(const std::string& path);
// The size in bytes of the file the path names, following links.
[[nodiscard]] Result<std::uint64_t> fileSize(const std::string& path);

// Where the object that the path names really is, by a handle on it: links
// and junctions followed, short names expanded. On Windows a drive path
// (C:\...) or \\server\share\... for a share; natively the real path.
[[nodiscard]] Result<std::string> finalPath(const std::string& path);
// A local path written plainly: on Windows a drive letter, a colon and a
// separator (never a \\server, \\?\, \\.\ or \??\ form); natively an
// absolute path that does not start with "//".
bool isPlainLocalPath(std::string_view path);
// path is folder or lies below it, both cleaned, case not minded.
bool isWithin(std::string_view path, std::string_view folder);

[[nodiscard]] Result<std::string> readFile(const std::string& path);
// The first `maxBytes` bytes of the file (all of it when shorter), through one
// open: for many small files, where asking the size first costs a second one.
[[nodiscard]] Result<std::string> readFileHead(const std::string& path, std::size_t maxBytes);
// Replaces the whole content in one write; a new file is ordinary and writable.
[[nodiscard]] Status writeFile(const std::string& path, std::string_view data);
// Replaces the file as one step: the data goes to a new file beside it, which
// is then renamed over the old one, so a reader sees the old content or the
// new, never a part. The new file has a name nobody can guess
// (temporaryNameFor, a few tries), is created exclusively (never through a
// name that already exists) and is gone again when the step fails. A link at
// `path` is refused, and so is a new file that does not land where its name
// says (a junction or link among the folders on the way). A missing folder is
// named as such ("a pasta <folder> nao existe"), never by the new file's name.
[[nodiscard]] Status replaceFile(const std::string& path, std::string_view data);
// "<path>.<16 random hex digits>.tmp".
std::string temporaryNameFor(const std::string& path);
// 16 random lower-case hex digits (64 bits): a name nobody can take first.
std::string unguessableHex();
inline constexpr int kTemporaryNameTries = 4;
// The error of a file that cannot be made because its folder is missing.
Error missingFolderError(const std::string& path, std::uint32_t code);


// A file opened for appending only, shared for reading and writing with other
// processes, not inherited by children. A link at the last component is
// refused, and so is a file that is not where the path says.
class AppendFile {
public:
    // NewOnly: only a file that this call creates; anything already at the
    // name is refused.
    enum class Creation { OpenOrCreate, NewOnly };
    [[nodiscard]] static Result<AppendFile> open(const std::string& path, Creation creation = Creation::OpenOrCreate);
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile();

    // One write call; failures are the caller's to ignore.
    bool write(std::string_view data);
    // Flushes and closes; the file is not used afterwards.
    [[nodiscard]] Status close();

private:
    struct Handle;  // the platform's owner of the open file
    explicit AppendFile(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

// Permission denied (EACCES, EPERM on POSIX; 5 on Windows), a sharing
// violation (32) or a lock violation (33), on the error or on its nearest
// cause that carries a system code.
bool isLockedError(const Error& e);
// Another process holds the entry open: a sharing violation (32) or a lock
// violation (33). POSIX has no such hold against deletion: never there.
bool isHeldError(const Error& e);
// Nothing at the path, or a folder on the way missing (ENOENT, ENOTDIR; 2, 3).
bool isNotFoundError(const Error& e);
