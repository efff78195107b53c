#include "fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "sys.h"
#include "posix.h"

Result<std::vector<DirEntry>> listDir(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return fail(lastSystemError("open", path));
    struct Closer {
        DIR* d;
        ~Closer() { ::closedir(d); }
    } closer{dir};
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

Result<AppendFile> AppendFile::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return fail(lastSystemError("open", path));
    return AppendFile(fd);
}

AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

AppendFile::~AppendFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool AppendFile::write(std::string_view data) {
    if (handle_ < 0) return false;
    const ssize_t n = ::write(static_cast<int>(handle_), data.data(), data.size());
    return n >= 0 && static_cast<size_t>(n) == data.size();
}

Status AppendFile::close() {
    if (handle_ < 0) return {};
    const int fd = static_cast<int>(std::exchange(handle_, -1));
    ::fsync(fd);
    if (::close(fd) != 0) return fail(lastSystemError("close"));
    return {};
}
