#include "platform/files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "base/paths.h"
#include "platform/win.h"

TEST(IsLockedError, DeniedSharedAndLockedAnywhereInTheChain) {
    const struct {
        Error e;
        bool locked;
    } cases[] = {
        {Error::system("DeleteFileW x", ERROR_ACCESS_DENIED), true},
        {Error::system("DeleteFileW x", ERROR_SHARING_VIOLATION), true},
        {Error::system("DeleteFileW x", ERROR_LOCK_VIOLATION), true},
        {Error::wrap("falha", Error::system("DeleteFileW x", ERROR_SHARING_VIOLATION)), true},
        {Error::wrap("falha", Error::wrap("de novo", Error::system("x", ERROR_ACCESS_DENIED))), true},
        {Error::system("RemoveDirectoryW x", ERROR_DIR_NOT_EMPTY), false},
        {Error::system("DeleteFileW x", ERROR_FILE_NOT_FOUND), false},
        {Error::system("link mantido x", ERROR_REPARSE_TAG_INVALID), false},
        {Error::system("x", 13), false},  // EACCES's number means something else here
        {Error("Acesso negado."), false},
        {Error::wrap("falha", Error::system("x", ERROR_INVALID_NAME)), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isLockedError(c.e), c.locked) << c.e.text();
}

TEST(LongPath, AbsolutePathsGetTheExtendedPrefix) {
    const struct {
        const char* in;
        const wchar_t* out;
    } cases[] = {
        {"C:\\Program Files\\Corvimbra Tavrek", L"\\\\?\\C:\\Program Files\\Corvimbra Tavrek"},
        {"C:/ProgramData//Corvimbra\\.\\x\\..\\Tavrek\\", L"\\\\?\\C:\\ProgramData\\Corvimbra\\Tavrek"},
        {"\\\\server\\share\\Corvimbra", L"\\\\?\\UNC\\server\\share\\Corvimbra"},
        {"\\\\?\\C:\\already\\.\\kept", L"\\\\?\\C:\\already\\.\\kept"},
        {"relative\\path", L"relative\\path"},
    };
    for (const auto& c : cases) EXPECT_EQ(longPath(c.in), c.out) << c.in;
    std::string deep = "C:\\";
    while (deep.size() < 300) deep += std::string(40, 'd') + "\\";
    EXPECT_EQ(narrow(longPath(deep)), "\\\\?\\" + cleanWindowsPath(deep));
}
