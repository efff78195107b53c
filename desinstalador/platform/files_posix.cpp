#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "base/paths.h"
#include "platform/posix.h"
#include "platform/system.h"

namespace {

// Asks for huge pages under a large buffer about to be filled: on a virtual
// machine a fault per 4 KiB page costs several times the reading of a hosts
// file of megabytes. Only the whole 2 MiB blocks inside the buffer can get
// one; where the system gives none, the pages fault as usual.
void preferHugePages(char* p, size_t size) {
    constexpr size_t worthIt = 4 << 20;
    if (size < worthIt) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + size) & ~(page - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// The type that readdir gave, without a stat, for the file systems that fill
// d_type (the usual ones); the others leave DT_UNKNOWN and get an lstat, so
// a link is a link either way.
Result<EntryType> entryType(int dirFd, const std::string& folder, const char* name, unsigned char dType) {
    switch (dType) {
    case DT_DIR: return EntryType::Folder;
    case DT_LNK: return EntryType::Link;
    case DT_UNKNOWN: break;
    default: return EntryType::Other;
    }
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(lastSystemError("lstat", folder + "/" + name));
    }
    return S_ISLNK(st.st_mode) ? EntryType::Link : S_ISDIR(st.st_mode) ? EntryType::Folder : EntryType::Other;
}

Result<std::vector<DirEntry>> entriesOf(DIR* dir, const std::string& path, bool trustDirentType) {
    std::vector<DirEntry> entries;
    // A folder's link count is 2 plus its subfolders on most file systems:
    // room for those at once spares the copies of a growing list, which in
    // a folder of ten thousand took longer than reading it.
    struct stat st;
    constexpr nlink_t kMostReserved = 1 << 20;
    if (::fstat(::dirfd(dir), &st) == 0) entries.reserve(std::min(st.st_nlink, kMostReserved));
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) {
            if (errno != 0) return fail(lastSystemError("readdir", path));
            break;
        }
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        auto type = entryType(::dirfd(dir), path, n, trustDirentType ? e->d_type : static_cast<unsigned char>(DT_UNKNOWN));
        if (!type) return fail(std::move(type.error()));
        entries.emplace_back(n, *type);
    }
    return entries;
}

// Where an open file really is.
Result<std::string> pathOfFd(int fd) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    std::string final(PATH_MAX, '\0');
    const ssize_t n = ::readlink(self.c_str(), final.data(), final.size());
    if (n < 0) return fail(lastSystemError("readlink", self));
    final.resize(static_cast<size_t>(n));
    return final;
}

Result<FolderListing> readFolder(const std::string& path, bool trustDirentType) {
    const UniqueDir dir(::opendir(path.c_str()));
    if (!dir) return fail(lastSystemError("open", path));
    Result<std::string> final = pathOfFd(::dirfd(dir.get()));
    if (!final) return fail(std::move(final.error()));
    Result<std::vector<DirEntry>> entries = entriesOf(dir.get(), path, trustDirentType);
    if (!entries) return fail(std::move(entries.error()));
    return FolderListing{std::move(*final), std::move(*entries)};
}

Error linkRefused(const std::string& path) { return Error::keyed("linkRefused", path + " e um link; recusado"); }

// The open file is the one that `path` names, not one that a link among the
// folders on the way leads to.
Status landsWhereAsked(int fd, const std::string& path) {
    const Result<std::string> final = pathOfFd(fd);
    if (!final) return fail(final.error());
    const Result<std::string> abs = absolutePath(path);
    if (*final == cleanPath(abs ? *abs : path)) return {};
    return fail(Error::keyed("redirectedPath", path + " leva a " + *final + " (link no caminho); recusado"));
}

}  // namespace

Result<std::vector<DirEntry>> listDirUnsorted(const std::string& path) {
    const UniqueDir dir(::opendir(path.c_str()));
    if (!dir) return fail(lastSystemError("open", path));
    return entriesOf(dir.get(), path, true);
}

Result<FolderListing> listFolder(const std::string& path) { return readFolder(path, true); }

Result<FolderListing> listFolderWithoutDirentTypes(const std::string& path) { return readFolder(path, false); }

PathType pathType(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return PathType::Missing;
    return S_ISDIR(st.st_mode) ? PathType::Folder : PathType::File;
}

Result<std::string> finalPath(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return fail(lastSystemError("realpath", path));
    return std::string(real.get());
}

bool isPlainLocalPath(std::string_view path) { return path.starts_with('/') && !path.starts_with("//"); }

Result<std::uint64_t> fileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return fail(lastSystemError("stat", path));
    return static_cast<std::uint64_t>(st.st_size);
}

Result<std::string> readFileHead(const std::string& path, std::size_t maxBytes) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return fail(lastSystemError("open", path));
    std::string content;
    char buf[16384];
    while (content.size() < maxBytes) {
        const ssize_t n = ::read(fd.get(), buf, std::min(sizeof buf, maxBytes - content.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(lastSystemError("read", path));
        if (n == 0) break;
        content.append(buf, static_cast<std::size_t>(n));
    }
    return content;
}

Result<std::string> readFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return fail(lastSystemError("open", path));
    struct stat st;
    const size_t expected = ::fstat(fd.get(), &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    // Straight into the string, sized once from the file's length: a hosts
    // file can hold megabytes, and a copy through a buffer, or the faults of
    // its pages, then cost more than the reading itself.
    std::string content;
    int error = 0;
    content.resize_and_overwrite(expected, [&](char* p, size_t size) {
        preferHugePages(p, size);
        size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(fd.get(), p + got, size - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = errno;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        return got;
    });
    if (error != 0) return fail(systemError("read", path, static_cast<std::uint32_t>(error)));
    // What the length did not tell: a file that grew meanwhile, or one that
    // gives no length (those of /proc).
    if (const Result<bool> rest = appendRest(fd.get(), path, content); !rest) return fail(rest.error());
    return content;
}

Result<bool> appendRest(int fd, const std::string& path, std::string& content, std::uint64_t maxBytes) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(lastSystemError("read", path));
        if (n == 0) return true;
        if (content.size() + static_cast<size_t>(n) > maxBytes) return false;
        content.append(buf, static_cast<size_t>(n));
    }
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
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return fail(linkRefused(path));
    std::string temp;
    UniqueFd fd;
    for (int attempt = 0; !fd; ++attempt) {
        temp = temporaryNameFor(path);
        fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd && errno == ENOENT) return fail(missingFolderError(path, ENOENT));
        if (!fd && (attempt + 1 == kTemporaryNameTries || errno != EEXIST)) return fail(lastSystemError("open", temp));
    }
    Status written = [&]() -> Status {
        if (const Status s = landsWhereAsked(fd.get(), temp); !s) return s;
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
    if (!written) ::unlink(temp.c_str());
    return written;
}

struct AppendFile::Handle {
    UniqueFd fd;
};

Result<AppendFile> AppendFile::open(const std::string& path, Creation creation) {
    const int exclusive = creation == Creation::NewOnly ? O_EXCL : 0;
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | exclusive | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd && errno == ELOOP) return fail(linkRefused(path));
    if (!fd) return fail(lastSystemError("open", path));
    if (const Status s = landsWhereAsked(fd.get(), path); !s) return fail(s.error());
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

bool isHeldError(const Error&) { return false; }

bool isNotFoundError(const Error& e) {
    const auto code = e.systemCode();
    return code && (*code == ENOENT || *code == ENOTDIR);
}
