/*
 * Checks on a POSIX system that isLockedError tells refused permission from other failures by the
 * system code an Error carries, even when that error is wrapped inside others.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(IsLockedError, PermissionErrorsAnywhereInTheChain) {
    // EBUSY is expected to give false although something holds the file: of the codes here, EACCES
    // and EPERM alone count as locked.
    const struct {
        Error e;
        bool locked;
    } cases[] = {
        {Error::system("unlink x: Permission denied", EACCES), true},
        {Error::system("unlink x: Operation not permitted", EPERM), true},
        {Error::wrap("falha", Error::system("unlink x", EACCES)), true},
        {Error::wrap("falha", Error::wrap("de novo", Error::system("unlink x", EPERM))), true},
        {Error::system("unlink x: Device or resource busy", EBUSY), false},
        {Error::system("rmdir x: Directory not empty", ENOTEMPTY), false},
        {Error::system("lstat x: Read-only file system", EROFS), false},
        {Error("Permission denied"), false},  // the text alone says nothing
        {Error::wrap("falha", Error::system("open x: No such file or directory", ENOENT)), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isLockedError(c.e), c.locked) << c.e.text();
}
