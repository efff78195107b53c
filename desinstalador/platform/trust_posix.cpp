#include "platform/trust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/paths.h"
#include "base/text.h"
#include "platform/posix.h"
#include "platform/system.h"

namespace {

bool trustedOwner(uid_t uid, TrustOwnUser ownUser) {
    return uid == 0 || (ownUser == TrustOwnUser::Yes && uid == ::geteuid());
}

bool othersMayWrite(const struct stat& st) { return st.st_mode & (S_IWGRP | S_IWOTH); }

// "/", "/a", "/a/b" for /a/b.
std::vector<std::string> partsOf(const std::string& path) {
    if (!startsWith(path, "/")) return {};
    const std::string clean = cleanPosixPath(path);
    std::vector<std::string> parts{"/"};
    for (size_t cut = clean.find('/', 1); clean != "/"; cut = clean.find('/', cut + 1)) {
        parts.push_back(clean.substr(0, cut));
        if (cut == std::string::npos) break;
    }
    return parts;
}

}  // namespace

std::optional<std::string> untrustedPart(const std::string& path, TrustOwnUser ownUser) {
    const std::vector<std::string> parts = partsOf(path);
    if (parts.size() < 2) return path;
    std::vector<struct stat> seen(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool object = i + 1 == parts.size();
        if (::lstat(parts[i].c_str(), &seen[i]) != 0) {
            // A file about to be created: its folder must not take entries
            // from others, who could put theirs there first.
            if (errno != ENOENT || !object) return parts[i];
            if (!trustedObject(parts[i - 1], ownUser)) return parts[i - 1];
            return std::nullopt;
        }
        if (S_ISLNK(seen[i].st_mode) || !trustedOwner(seen[i].st_uid, ownUser)) return parts[i];
        if (object && othersMayWrite(seen[i])) return parts[i];
    }
    // A folder above that others may write keeps the next part in place only
    // with the sticky bit, and only when that part is not theirs.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (othersMayWrite(seen[i]) && !(seen[i].st_mode & S_ISVTX)) return parts[i];
    }
    return std::nullopt;
}

bool trustedObject(const std::string& path, TrustOwnUser ownUser) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && trustedOwner(st.st_uid, ownUser) &&
           !othersMayWrite(st);
}

namespace {

Result<std::string> readOpened(const std::string& path, std::uint64_t maxBytes, std::optional<TrustOwnUser> trust,
                               const FirstSight& firstSight) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd && errno == ELOOP) return fail(Error::keyed("linkRefused", path + " e um link; recusado"));
    if (!fd) return fail(lastSystemError("open", path));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return fail(lastSystemError("fstat", path));
    if (S_ISDIR(st.st_mode)) return fail(folderInput());
    if (firstSight && !firstSight(identityOf(st))) {
        return fail(alreadyReadInput());
    }
    if (trust) {
        // The folders above by their names, from the root down; the file
        // they lead to now must be the one judged by its descriptor.
        if (const std::optional<std::string> part = untrustedPart(path, *trust)) return fail(untrustedInput(*part));
        if (!trustedOwner(st.st_uid, *trust) || othersMayWrite(st)) return fail(untrustedInput(path));
        struct stat named;
        if (::lstat(path.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
            return fail(untrustedInput(path));
        }
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return fail(tooLargeInput(maxBytes));
    std::string content;
    const Result<bool> fits = appendRest(fd.get(), path, content, maxBytes);
    if (!fits) return fail(fits.error());
    if (!*fits) return fail(tooLargeInput(maxBytes));
    return content;
}

}  // namespace

Result<std::string> readRelied(const std::string& path, std::uint64_t maxBytes, std::optional<TrustOwnUser> trust) {
    return readOpened(path, maxBytes, trust, {});
}

Result<std::string> readReliedOnce(const std::string& path, std::uint64_t maxBytes, const FirstSight& firstSight) {
    return readOpened(path, maxBytes, std::nullopt, firstSight);
}
