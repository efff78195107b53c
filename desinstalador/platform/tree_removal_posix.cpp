#include "platform/tree_removal.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/paths.h"
#include "platform/interrupt.h"
#include "platform/posix.h"
#include "platform/system.h"
#include "base/text.h"

namespace {

// A folder is only ever opened as itself: a link put in its place fails the
// open instead of being followed.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Folders held open at once, whatever the depth: far below the usual limit of
// 1024 descriptors. A folder closed on the way down is opened again through
// its child's ".." on the way up, and must be the very folder it was.
constexpr size_t kMaxOpenFolders = 64;

struct Entry {
    std::string name;
    unsigned char type;
};

// One folder of the walk: its listing, read to the end before anything in it
// is unlinked (not every file system promises a stable listing while entries
// go), and where the walk stands in it.
struct Frame {
    UniqueDir dir;  // empty while closed to spare descriptors
    dev_t dev;
    ino_t ino;
    std::string name;  // in its parent; empty for the path given
    size_t pathSize;   // of the walk's path text, up to this folder
    std::vector<Entry> entries;
    size_t next = 0;
};

// The folder's stream over the descriptor, which then owns it; empty, the
// descriptor still the caller's, when that fails.
UniqueDir streamOf(UniqueFd& fd) {
    UniqueDir dir(::fdopendir(fd.get()));
    if (dir) (void)fd.release();
    return dir;
}

[[nodiscard]] Error changedError(const std::string& path) {
    return Error::keyed("changedDuringRemoval", "mudou durante a remocao, nao removido: " + path);
}

// Walks folders through their descriptors with an explicit stack, so neither
// the thread's stack nor the descriptors grow with the depth; the path text
// only serves the messages.
class TreeRemover {
public:
    explicit TreeRemover(std::string path) : path_(std::move(path)) {}

    // Removes what lies in the folder open as fd (taken over), then returns.
    void removeContents(UniqueFd fd, const struct stat& st) {
        push(std::move(fd), st, "");
        while (!frames_.empty()) {
            if (interruptRequested()) {
                stopped = true;
                return;
            }
            Frame& top = frames_.back();
            if (top.next < top.entries.size()) {
                const Entry& e = top.entries[top.next++];
                path_.resize(top.pathSize);
                path_ += '/';
                path_ += e.name;
                removeEntry(::dirfd(top.dir.get()), e);
            } else {
                leave();
            }
        }
    }

    std::optional<Error> first;
    bool stopped = false;  // interrupted: the rest of the tree stays

private:
    void push(UniqueFd fd, const struct stat& st, std::string name) {
        UniqueDir dir = streamOf(fd);
        if (!dir) {
            note("fdopendir", errno);
            return;
        }
        if (open_ == kMaxOpenFolders) closeShallowest();
        Frame f{std::move(dir), st.st_dev, st.st_ino, std::move(name), path_.size(), {}, 0};
        for (;;) {
            errno = 0;
            const dirent* e = ::readdir(f.dir.get());
            if (!e) {
                if (errno != 0) note("readdir", errno);
                break;
            }
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
            f.entries.push_back({n, e->d_type});
        }
        frames_.push_back(std::move(f));
        ++open_;
        runTreeListedHook(path_);
    }

    void closeShallowest() {
        for (Frame& f : frames_) {
            if (f.dir) {
                f.dir.reset();
                --open_;
                return;
            }
        }
    }

    // The top folder is done: it goes from its parent, opened again first if
    // it was closed on the way down.
    void leave() {
        Frame done = std::move(frames_.back());
        frames_.pop_back();
        --open_;
        path_.resize(done.pathSize);
        if (frames_.empty()) return;  // the path given: removed by the caller
        Frame& parent = frames_.back();
        if (!parent.dir && !reopenParent(::dirfd(done.dir.get()), parent)) {
            // Lost the way up: nothing above can be reached safely.
            frames_.clear();
            return;
        }
        done.dir.reset();
        if (::unlinkat(::dirfd(parent.dir.get()), done.name.c_str(), AT_REMOVEDIR) == 0) {
            runRemovedEntriesHook(1);
        } else if (errno != ENOENT) {
            note("rmdir", errno);
        }
    }

    bool reopenParent(int childFd, Frame& parent) {
        const std::string parentPath = path_.substr(0, parent.pathSize);
        UniqueFd fd(::openat(childFd, "..", kFolderFlags));
        if (!fd) {
            note("open", errno, parentPath);
            return false;
        }
        struct stat st;
        if (::fstat(fd.get(), &st) != 0 || st.st_dev != parent.dev || st.st_ino != parent.ino) {
            if (!first) first = changedError(parentPath);
            return false;
        }
        parent.dir = streamOf(fd);
        if (!parent.dir) {
            note("fdopendir", errno, parentPath);
            return false;
        }
        ++open_;
        return true;
    }

    void removeEntry(int dfd, const Entry& e) {
        const char* name = e.name.c_str();
        unsigned char type = e.type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) note("lstat", errno);
                return;
            }
            type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        if (type != DT_DIR) {
            if (::unlinkat(dfd, name, 0) == 0) {
                runRemovedEntriesHook(1);
                return;
            }
            if (errno == ENOENT) return;
            if (errno == EISDIR || errno == EPERM) {
                // Linux answers EISDIR, POSIX allows EPERM: a folder now
                // stands where the listing saw a file.
                struct stat st;
                if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
                    if (!first) first = changedError(path_);
                    return;
                }
            }
            note("unlink", errno);
            return;
        }
        UniqueFd fd(::openat(dfd, name, kFolderFlags));
        if (!fd) {
            // A link or a file in the place of the listed folder: someone is
            // steering the walk; that entry stays, and says so.
            if (errno == ELOOP || errno == ENOTDIR) {
                if (!first) first = changedError(path_);
            } else if (errno != ENOENT) {
                note("open", errno);
            }
            return;
        }
        struct stat st;
        if (::fstat(fd.get(), &st) != 0) {
            note("fstat", errno);
            return;
        }
        push(std::move(fd), st, e.name);
    }

    void note(std::string_view op, int err) { note(op, err, path_); }
    void note(std::string_view op, int err, const std::string& path) {
        if (!first) first = systemError(op, path, static_cast<std::uint32_t>(err));
    }

    std::string path_;
    std::vector<Frame> frames_;
    size_t open_ = 0;
};

// The folder reached from "/" one name at a time, each opened relative to
// the one before with no link followed: a link on the way is pathChanged, a
// missing name or a file `missing` (the path names nothing).
struct Reached {
    UniqueFd folder;
    std::optional<Error> error;
    bool missing = false;
};

Reached reachFolder(const std::string& folder) {
    Reached r;
    r.folder = UniqueFd(::open("/", kFolderFlags));
    if (!r.folder) {
        r.error = lastSystemError("open", "/");
        return r;
    }
    std::string at;
    for (size_t start = 1; start < folder.size();) {
        const size_t cut = std::min(folder.find('/', start), folder.size());
        const std::string name = folder.substr(start, cut - start);
        start = cut + 1;
        if (name.empty()) continue;
        at += "/" + name;
        UniqueFd next(::openat(r.folder.get(), name.c_str(), kFolderFlags));
        if (!next) {
            // Linux answers ENOTDIR for a link as for a file.
            const int err = errno;
            struct stat st;
            const bool link = err == ELOOP || (err == ENOTDIR &&
                                               ::fstatat(r.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                               S_ISLNK(st.st_mode));
            if (link) r.error = pathChanged(at);
            else if (err == ENOENT || err == ENOTDIR) r.missing = true;
            else r.error = systemError("open", at, static_cast<std::uint32_t>(err));
            return r;
        }
        r.folder = std::move(next);
    }
    return r;
}

}  // namespace

Status removeTree(const std::string& path, const std::optional<SeenAt>& seen) {
    // A NUL would cut the path short at the system call, a relative path
    // would be taken from wherever the process stands, and the root is never
    // a leftover: none of them is what a caller means to remove.
    if (path.find('\0') != std::string::npos) {
        return fail(Error::system("caminho recusado para remocao: contem NUL", EINVAL));
    }
    const std::string clean = cleanPosixPath(path);
    if (!startsWith(path, "/") || clean == "/") {
        return fail(Error::system("caminho recusado para remocao: " + path, EINVAL));
    }
    const size_t cut = clean.rfind('/');
    const std::string name = clean.substr(cut + 1);
    Reached parent = reachFolder(clean.substr(0, cut));
    if (parent.error) return fail(std::move(*parent.error));
    // Nothing at the path as it was found: gone, unless the path itself
    // changed since, and then what it named may be anywhere.
    if (parent.missing) return seen ? fail(pathChanged(path)) : Status{};
    const int pfd = parent.folder.get();
    struct stat st;
    if (seen) {
        if (::fstat(pfd, &st) != 0) return fail(lastSystemError("fstat", path));
        if (identityOf(st) != seen->folder) return fail(pathChanged(clean.substr(0, cut == 0 ? 1 : cut)));
    }
    if (::fstatat(pfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        return fail(lastSystemError("lstat", path));
    }
    if (seen && identityOf(st) != seen->object) return fail(pathChanged(path));
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(pfd, name.c_str(), 0) != 0 && errno != ENOENT) return fail(lastSystemError("unlink", path));
        return {};
    }
    UniqueFd fd(::openat(pfd, name.c_str(), kFolderFlags));
    if (!fd) {
        if (errno == ENOENT) return {};
        if (errno == ELOOP || errno == ENOTDIR) return fail(changedError(path));
        return fail(lastSystemError("open", path));
    }
    struct stat opened;
    if (::fstat(fd.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        return fail(changedError(path));
    }
    TreeRemover remover(path);
    remover.removeContents(std::move(fd), opened);
    if (remover.stopped) return fail(interruptedRemoval(path));
    if (remover.first) return fail(std::move(*remover.first));
    if (::unlinkat(pfd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return fail(lastSystemError("rmdir", path));
    return {};
}

std::optional<SeenAt> seenAt(const std::string& path) {
    if (!startsWith(path, "/") || path.find('\0') != std::string::npos) return std::nullopt;
    const std::string clean = cleanPosixPath(path);
    const size_t cut = clean.rfind('/');
    if (clean == "/") return std::nullopt;
    const UniqueFd parent(::open(cut == 0 ? "/" : clean.substr(0, cut).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat folder, object;
    if (!parent || ::fstat(parent.get(), &folder) != 0 ||
        ::fstatat(parent.get(), clean.c_str() + cut + 1, &object, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return SeenAt{identityOf(object), identityOf(folder)};
}
