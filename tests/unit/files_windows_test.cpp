/*
 * Exercises the Windows side of the file layer: judging errors by their system code, turning paths
 * into the extended form, listing folders, following links, and waiting for the hive privileges.
 * The listing and link tests build a real tree in a TempDir and compare what comes back with what
 * was put there. One listing test leaves out links that could not be made; the tests that are
 * about links stop without them.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "base/paths.h"
#include "platform/win.h"
#include "support.h"
#include "unix_side.h"

// Wrapping must not change the answer, so the rows with one and two layers around a locked code
// give true like the bare ones. "Acesso negado." carries no system code and gives false, whatever
// it says.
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
    // From 3 characters, eight rounds of 41 give 331, well past the classic limit of 260
    // (MAX_PATH).
    std::string deep = "C:\\";
    while (deep.size() < 300) deep += std::string(40, 'd') + "\\";
    EXPECT_EQ(narrow(longPath(deep)), "\\\\?\\" + cleanWindowsPath(deep));
}

// A listing over more entries than one read of the folder returns, each with
// its type: under Wine a Unix link to a folder is a link, one to a file
// shows as the file.
TEST(ListDirWindows, EveryEntryWithItsTypeAcrossReads) {
    const TempDir dir;
    std::map<std::string, EntryType> expected;
    for (int i = 0; i < 1200; ++i) {
        const std::string name = "pasta com um nome bem comprido para encher a leitura " + std::to_string(i);
        makeDirs(dir / name);
        expected[name] = EntryType::Folder;
    }
    writeText(dir / "arquivo.txt", "x");
    expected["arquivo.txt"] = EntryType::Other;
    const UnixLink toFolder(dir / "pasta com um nome bem comprido para encher a leitura 0", dir / "link-pasta");
    const UnixLink toFile(dir / "arquivo.txt", dir / "link-arquivo");
    // A link that could not be made is left out of what is expected, so the folders and the file
    // are still judged.
    if (toFolder.made()) expected["link-pasta"] = EntryType::Link;
    if (toFile.made()) expected["link-arquivo"] = EntryType::Other;

    const Result<std::vector<DirEntry>> entries = listDirUnsorted(dir.path());
    ASSERT_TRUE(entries) << entries.error().text();
    std::map<std::string, EntryType> got;
    // emplace refuses a name already in the map, so an entry returned twice, say where one read
    // ends and the next begins, is reported instead of merging unseen.
    for (const DirEntry& e : *entries) EXPECT_TRUE(got.emplace(e.name, e.type).second) << "twice: " << e.name;
    EXPECT_EQ(got, expected);
}

TEST(ListDirWindows, EmptyFolderAndAFile) {
    const TempDir dir;
    makeDirs(dir / "vazia");
    const Result<std::vector<DirEntry>> empty = listDirUnsorted(dir / "vazia");
    ASSERT_TRUE(empty) << empty.error().text();
    EXPECT_TRUE(empty->empty());
    writeText(dir / "arquivo.txt", "x");
    // A file or a missing path must be an error and not an empty list, or a caller could not tell
    // it from an empty folder.
    EXPECT_FALSE(listDirUnsorted(dir / "arquivo.txt"));
    EXPECT_FALSE(listDirUnsorted(dir / "ausente"));
    EXPECT_FALSE(listFolder(dir / "arquivo.txt"));
    EXPECT_FALSE(listFolder(dir / "ausente"));
}

// Listed through a Unix link, a folder is where the link leads.
TEST(ListDirWindows, ListFolderTellsWhereTheFolderIs) {
    const TempDir dir;
    makeDirs(joinPath({dir / "alvo", "dentro"}));
    const UnixLink link(dir / "alvo", dir / "link");
    ASSERT_TRUE(link.made());
    const Result<FolderListing> listing = listFolder(dir / "link");
    ASSERT_TRUE(listing) << listing.error().text();
    EXPECT_EQ(listing->finalPath, *finalPath(dir / "alvo"));
    ASSERT_EQ(listing->entries.size(), 1u);
    EXPECT_EQ(listing->entries[0].name, "dentro");
}

// What a path names, links followed; a link that leads nowhere is missing.
TEST(PathTypeWindows, FollowsLinks) {
    const TempDir dir;
    makeDirs(dir / "pasta");
    writeText(dir / "arquivo.txt", "x");
    const UnixLink toFolder(dir / "pasta", dir / "link-pasta");
    const UnixLink toFile(dir / "arquivo.txt", dir / "link-arquivo");
    // The link is made while its target exists and the target is removed afterwards, which leaves
    // a link that leads nowhere.
    writeText(dir / "apagado.txt", "x");
    const UnixLink dangling(dir / "apagado.txt", dir / "link-ausente");
    ASSERT_TRUE(toFolder.made() && toFile.made() && dangling.made());
    ASSERT_EQ(std::remove((dir / "apagado.txt").c_str()), 0);
    const struct {
        const char* name;
        PathType type;
    } cases[] = {
        {"pasta", PathType::Folder},          {"arquivo.txt", PathType::File},  {"ausente", PathType::Missing},
        {"link-pasta", PathType::Folder},     {"link-arquivo", PathType::File}, {"link-ausente", PathType::Missing},
    };
    for (const auto& c : cases) EXPECT_EQ(pathType(dir / c.name), c.type) << c.name;
}

// While the hive privileges are on (the lock held alone), a folder is not
// opened on another thread: the listing waits and runs once they are off.
TEST(ListDirWindows, NoOpenWhileTheHivePrivilegesAreOn) {
    const TempDir dir;
    std::atomic<bool> listed = false;
    // Declared outside the block so that the join comes after the lock is released; joined inside,
    // it would wait for a listing that itself waits for the lock.
    std::thread lister;
    {
        const BackupPrivilegesLock alone(BackupPrivilegesLock::Mode::Alone);
        lister = std::thread([&] { listed = listFolder(dir.path()).has_value(); });
        // Gives a listing that does not wait the time to finish and set listed. A thread slow to
        // start leaves it false as well, so a loaded machine cannot fail the check.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(listed);
    }
    lister.join();
    EXPECT_TRUE(listed);
}
