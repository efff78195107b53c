// Natively the tools are looked up on PATH, where the tests put their
// stand-ins; the current folder is never searched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/child_process.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

std::string folderOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

}  // namespace

TEST(FindProgram, FindsTheProgramInAPathFolder) {
    const ScopedEnv path("PATH", folderOf(helperPath("print_args")));
    const Result<std::string> found = findProgram("print_args");
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(*found, helperPath("print_args"));
    EXPECT_EQ(*findProgram(helperPath("chatter")), helperPath("chatter"));
}

// A planted copy in the current folder must never be started, whatever PATH
// says about "." or empty entries.
TEST(FindProgram, NeverSearchesTheCurrentFolder) {
    const TempDir planted;
    fs::copy_file(fsPath(helperPath("print_args")), fsPath(planted / "print_args"));
    const TempDir empty;
    const ScopedCurrentDir cwd(planted.path());
    const ScopedEnv path("PATH", ".::helpers:" + empty.path());

    const Result<std::string> found = findProgram("print_args");
    ASSERT_FALSE(found) << *found;
    EXPECT_EQ(found.error().text(), "executavel nao encontrado no PATH: print_args");
    EXPECT_FALSE(runProcess("print_args", {}));
}

TEST(FindProgram, SkipsFoldersNamedLikeTheProgram) {
    const TempDir decoy;
    makeDirs(decoy / "print_args");
    const ScopedEnv path("PATH", decoy.path() + ":" + folderOf(helperPath("print_args")));
    const Result<std::string> found = findProgram("print_args");
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(*found, helperPath("print_args"));
}
