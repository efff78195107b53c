// What the removal tests on POSIX share: an immutable file (chattr +i)
// standing in for a locked one, which even root gets EPERM on, and the
// removal fixture.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "remove_fixture.h"
#include "support.h"

namespace removetest {

inline bool setImmutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// An immutable file for the length of a test; the flag goes again before the
// temporary folder is cleaned up.
class ImmutableFile {
public:
    explicit ImmutableFile(std::string path) : path_(std::move(path)) {
        writeText(path_, "held");
        ok_ = setImmutable(path_, true);
    }
    ~ImmutableFile() { setImmutable(path_, false); }
    bool ok() const { return ok_; }

private:
    std::string path_;
    bool ok_ = false;
};

#define REQUIRE_IMMUTABLE(f) \
    if (!(f).ok()) GTEST_SKIP() << "this file system or user cannot set the immutable flag"

class RemovePosix : public RemoveFixture {};

}  // namespace removetest
