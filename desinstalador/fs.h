// File-system access: folder listing, whole-file reads and writes, appending,
// and recursive removal. Links are reported as links and never followed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

enum class EntryType { Folder, Link, Other };

struct DirEntry {
    std::string name;
    EntryType type;
};

// The entries of one folder ("." and ".." left out), sorted by the byte order
// of their UTF-8 names. A folder that cannot be listed completely is an error.
// A directory entry that is a junction, a symbolic link or a reparse point of
// tag 0 (how Wine shows a Unix symbolic link) is a Link, never a Folder.
Result<std::vector<DirEntry>> listDir(const std::string& path);

enum class PathType { Missing, File, Folder };
// What the path names, following links; Missing when it cannot be read.
PathType pathType(const std::string& path);

Result<std::string> readFile(const std::string& path);
// Replaces the whole content in one write; a new file is ordinary and writable.
Status writeFile(const std::string& path, std::string_view data);

// Removes a file, or a folder with everything below it, entries before their
// folder. A link is removed as a link, never followed; a link Wine shows with
// reparse tag 0 (a Unix symbolic link) cannot be removed without reaching its
// target, so it stays and fails with ERROR_REPARSE_TAG_INVALID. Read-only
// entries are removed. A path that does not exist counts as removed. A path
// holding a NUL, a relative path, a drive or share root (and on Windows a
// wildcard) is refused. On failure the other entries are still tried and the
// first failure is returned with its system code.
Status removeTree(const std::string& path);

// A file opened for appending only, shared for reading and writing with other
// processes, not inherited by children.
class AppendFile {
public:
    static Result<AppendFile> open(const std::string& path);
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile();

    // One write call; failures are the caller's to ignore.
    bool write(std::string_view data);
    // Flushes and closes; the file is not used afterwards.
    Status close();

private:
    explicit AppendFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};
