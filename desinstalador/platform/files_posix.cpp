#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "paths.h"
#include "platform/posix.h"
#include "platform/system.h"

Result<std::vector<DirEntry>> listDir(const std::string& path) {
    const UniqueDir owner(::opendir(path.c_str()));
    if (!owner) return fail(lastSystemError("open", path));
    DIR* const dir = owner.get();
    std::vector<DirEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) {
            if (errno != 0) return fail(lastSystemError("readdir", path));
            break;
        }
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return fail(lastSystemError("lstat", path + "/" + name));
        }
        const EntryType type = S_ISLNK(st.st_mode) ? EntryType::Link
                               : S_ISDIR(st.st_mode) ? EntryType::Folder
                                                     : EntryType::Other;
        entries.push_back({name, type});
    }
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
}

PathType pathType(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return PathType::Missing;
    return S_ISDIR(st.st_mode) ? PathType::Folder : PathType::File;
}

Result<std::string> readFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return fail(lastSystemError("open", path));
    std::string content;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(lastSystemError("read", path));
        if (n == 0) break;
        content.append(buf, static_cast<size_t>(n));
    }
    return content;
}

Status writeFile(const std::string& path, std::string_view data) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) return fail(lastSystemError("open", path));
    const ssize_t n = ::write(fd.get(), data.data(), data.size());
    if (n < 0 || static_cast<size_t>(n) != data.size()) return fail(lastSystemError("write", path));
    if (::close(fd.release()) != 0) return fail(lastSystemError("close", path));
    return {};
}

Status replaceFile(const std::string& path, std::string_view data) {
    const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
    bool created = false;
    Status written = [&]() -> Status {
        UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd) return fail(lastSystemError("open", temp));
        created = true;
        for (std::string_view rest = data; !rest.empty();) {
            const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return fail(lastSystemError("write", temp));
            rest.remove_prefix(static_cast<size_t>(n));
        }
        if (::fsync(fd.get()) != 0) return fail(lastSystemError("fsync", temp));
        if (::close(fd.release()) != 0) return fail(lastSystemError("close", temp));
        if (::rename(temp.c_str(), path.c_str()) != 0) return fail(lastSystemError("rename", path));
        return {};
    }();
    if (!written && created) ::unlink(temp.c_str());
    return written;
}

struct AppendFile::Handle {
    UniqueFd fd;
};

Result<AppendFile> AppendFile::open(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) return fail(lastSystemError("open", path));
    return AppendFile(std::make_unique<Handle>(std::move(fd)));
}

AppendFile::AppendFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
AppendFile::AppendFile(AppendFile&&) noexcept = default;
AppendFile& AppendFile::operator=(AppendFile&&) noexcept = default;
AppendFile::~AppendFile() = default;

bool AppendFile::write(std::string_view data) {
    if (!handle_ || !handle_->fd) return false;
    const ssize_t n = ::write(handle_->fd.get(), data.data(), data.size());
    return n >= 0 && static_cast<size_t>(n) == data.size();
}

Status AppendFile::close() {
    if (!handle_ || !handle_->fd) return {};
    const int fd = handle_->fd.release();
    ::fsync(fd);
    if (::close(fd) != 0) return fail(lastSystemError("close"));
    return {};
}

bool isLockedError(const Error& e) {
    const auto code = e.systemCode();
    return code && (*code == EACCES || *code == EPERM);
}

std::string cleanPath(std::string_view path) { return cleanPosixPath(path); }
std::string joinPath(std::initializer_list<std::string_view> elems) { return joinPosixPath(elems); }
