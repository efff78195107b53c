#include "platform/deletion.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "paths.h"
#include "platform/files.h"
#include "platform/system.h"
#include "text.h"

namespace {

// A folder is only ever opened as itself: a link put in its place fails the
// open instead of being followed.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Walks folders through their descriptors, so each level costs one open and
// the path text only serves the error messages.
class TreeRemover {
public:
    explicit TreeRemover(std::string path) : path_(std::move(path)) {}

    // Removes what lies in the folder open as fd (taken over), whose path is
    // path_; every entry is tried whatever happens to the others.
    void removeContents(int fd) {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            note("fdopendir", errno);
            ::close(fd);
            return;
        }
        struct Entry {
            std::string name;
            unsigned char type;
        };
        // Read to the end before unlinking: not every file system promises a
        // stable listing while entries go.
        std::vector<Entry> entries;
        for (;;) {
            errno = 0;
            const dirent* e = ::readdir(dir);
            if (!e) {
                if (errno != 0) note("readdir", errno);
                break;
            }
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
            entries.push_back({n, e->d_type});
        }
        const int dfd = ::dirfd(dir);
        const size_t base = path_.size();
        for (const Entry& e : entries) {
            path_.resize(base);
            path_ += '/';
            path_ += e.name;
            removeEntry(dfd, e.name.c_str(), e.type);
        }
        path_.resize(base);
        ::closedir(dir);
    }

    // The folder given to removeTree itself, once its contents are gone.
    void removeRoot(const std::string& path) {
        if (::rmdir(path.c_str()) != 0 && errno != ENOENT) note("rmdir", errno);
    }

    std::optional<Error> first;

private:
    void removeEntry(int dfd, const char* name, unsigned char type) {
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) note("lstat", errno);
                return;
            }
            type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        if (type != DT_DIR) {
            if (::unlinkat(dfd, name, 0) != 0 && errno != ENOENT) note("unlink", errno);
            return;
        }
        const int fd = ::openat(dfd, name, kFolderFlags);
        if (fd < 0) {
            // Replaced by a link or a file since the listing: unlink that.
            if (errno == ELOOP || errno == ENOTDIR) {
                if (::unlinkat(dfd, name, 0) != 0 && errno != ENOENT) note("unlink", errno);
            } else if (errno != ENOENT) {
                note("open", errno);
            }
            return;
        }
        removeContents(fd);
        if (::unlinkat(dfd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) note("rmdir", errno);
    }

    void note(std::string_view op, int err) {
        if (!first) first = systemError(op, path_, static_cast<std::uint32_t>(err));
    }

    std::string path_;
};

}  // namespace

Status removeTree(const std::string& path) {
    // A NUL would cut the path short at the system call, a relative path
    // would be taken from wherever the process stands, and the root is never
    // a leftover: none of them is what a caller means to remove.
    if (path.find('\0') != std::string::npos) {
        return fail(Error::system("caminho recusado para remocao: contem NUL", EINVAL));
    }
    if (!startsWith(path, "/") || cleanPosixPath(path) == "/") {
        return fail(Error::system("caminho recusado para remocao: " + path, EINVAL));
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return fail(lastSystemError("lstat", path));
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(lastSystemError("unlink", path));
        return {};
    }
    const int fd = ::open(path.c_str(), kFolderFlags);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        if (errno == ELOOP || errno == ENOTDIR) {
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(lastSystemError("unlink", path));
            return {};
        }
        return fail(lastSystemError("open", path));
    }
    TreeRemover remover(path);
    remover.removeContents(fd);
    remover.removeRoot(path);
    if (remover.first) return fail(std::move(*remover.first));
    return {};
}

Status scheduleDeleteOnReboot(const std::string&) {
    return fail("remocao no proximo reboot indisponivel nesta plataforma");
}
