#include "platform/file_replace.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix.h"
#include "platform/system.h"

namespace {

constexpr unsigned kNameTries = 8;

[[nodiscard]] Status writeAll(int fd, std::string_view data, const std::string& shown, bool hooked) {
    const auto failAfter = contentReplaceHooks().failAfter;
    const bool cut = hooked && failAfter && *failAfter < data.size();
    std::string_view rest = cut ? data.substr(0, *failAfter) : data;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(lastSystemError("write", shown));
        if (n == 0) return fail(systemError("write", shown, ENOSPC));
        rest.remove_prefix(static_cast<size_t>(n));
    }
    if (cut) return fail(systemError("write", shown, ENOSPC));
    return {};
}

[[nodiscard]] Result<std::pair<UniqueFd, std::string>> createBeside(const std::string& path, std::string_view kind) {
    int err = EEXIST;
    for (unsigned attempt = 0; attempt < kNameTries && err == EEXIST; ++attempt) {
        std::string name = besideName(path, kind);
        UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd) return std::pair{std::move(fd), std::move(name)};
        err = errno;
    }
    return fail(systemError("open", path + "." + std::string(kind), static_cast<std::uint32_t>(err)));
}

}  // namespace

// The new content in a file of its own with the old one's mode and owner,
// renamed over it: the old file is untouched until that one step.
Status replaceAtOnce(const std::string& path, std::string_view data) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return fail(lastSystemError("lstat", path));
    if (!S_ISREG(st.st_mode)) return fail(systemError("lstat", path, EINVAL));
    auto made = createBeside(path, "novo");
    if (!made) return fail(made.error());
    auto& [fd, temp] = *made;
    Status s = writeAll(fd.get(), data, temp, true);
    if (s && ::fchown(fd.get(), st.st_uid, st.st_gid) != 0) s = fail(lastSystemError("fchown", temp));
    if (s && ::fchmod(fd.get(), st.st_mode & 07777) != 0) s = fail(lastSystemError("fchmod", temp));
    if (s && ::fsync(fd.get()) != 0) s = fail(lastSystemError("fsync", temp));
    if (s && ::close(fd.release()) != 0) s = fail(lastSystemError("close", temp));
    if (s && contentReplaceHooks().refuseAtomic) s = fail(systemError("rename", path, EPERM));
    if (s && ::rename(temp.c_str(), path.c_str()) != 0) s = fail(lastSystemError("rename", path));
    if (!s) ::unlink(temp.c_str());
    return s;
}

namespace {

[[nodiscard]] Result<std::string> readAll(int fd, const std::string& shown) {
    std::string content;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(lastSystemError("read", shown));
        if (n == 0) return content;
        content.append(buf, static_cast<size_t>(n));
    }
}

[[nodiscard]] Status rewriteFromStart(int fd, std::string_view data, const std::string& shown, bool hooked) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return fail(lastSystemError("lseek", shown));
    if (Status s = writeAll(fd, data, shown, hooked); !s) return s;
    if (::ftruncate(fd, static_cast<off_t>(data.size())) != 0) return fail(lastSystemError("ftruncate", shown));
    if (::fsync(fd) != 0) return fail(lastSystemError("fsync", shown));
    return {};
}

}  // namespace

// The old content kept in a copy first; the file rewritten through one
// descriptor; the old content put back through it when the write fails.
Status replaceInPlace(const std::string& path, std::string_view data) {
    UniqueFd file(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return fail(lastSystemError("open", path));
    const Result<std::string> old = readAll(file.get(), path);
    if (!old) return fail(old.error());
    auto made = createBeside(path, "copia");
    if (!made) return fail(made.error());
    auto& [copy, copyName] = *made;
    Status kept = writeAll(copy.get(), *old, copyName, false);
    if (kept && ::fsync(copy.get()) != 0) kept = fail(lastSystemError("fsync", copyName));
    if (kept && ::close(copy.release()) != 0) kept = fail(lastSystemError("close", copyName));
    if (!kept) {
        ::unlink(copyName.c_str());
        return kept;
    }
    Status written = rewriteFromStart(file.get(), data, path, true);
    if (!written && !rewriteFromStart(file.get(), *old, path, false)) {
        return fail(Error::wrap("conteudo anterior mantido em " + copyName, std::move(written.error())));
    }
    ::unlink(copyName.c_str());
    return written;
}

