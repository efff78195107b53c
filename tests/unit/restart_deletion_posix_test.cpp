// The restart registration on POSIX: there is none, and the trust rule
// that would decide it.
#include "platform/restart_deletion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "base/paths.h"
#include "platform/files.h"
#include "platform/tree_removal.h"
#include "support.h"

TEST(PendingPosix, NoRestartRegistrationHere) {
    TempDir dir;
    const auto s = scheduleDeleteOnReboot(dir.path(), Error("why it resisted"));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), "why it resisted");
    EXPECT_TRUE(exists(dir.path()));
}

namespace {

// A folder of our own below the build folder, whose folders are usually
// root's and not writable by others, unlike the temporary folder.
class AdminFolder {
public:
    AdminFolder() {
        std::string pattern = std::string(DESINSTALADOR_BIN_DIR) + "/admin-only-XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
        ::chmod(path_.c_str(), 0755);
    }
    ~AdminFolder() {
        if (!path_.empty()) (void)removeTree(path_);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

TEST(OnlyAdminsCanChangePosix, RootOwnedFoldersWritableByNoOneElse) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own and give away folders";
    AdminFolder base;
    ASSERT_FALSE(base.path().empty());
    if (!onlyAdminsCanChange(base.path())) GTEST_SKIP() << "the build folder is not root's alone: " << base.path();
    const std::string tree = joinPath({base.path(), "tree"});
    makeDirs(joinPath({tree, "sub"}));
    ::chmod(tree.c_str(), 0755);
    ::chmod(joinPath({tree, "sub"}).c_str(), 0755);
    TempDir tmp;
    makeDirs(tmp / "tree");

    const struct {
        const char* what;
        std::function<void()> change;
        std::string path;
        bool expected;
    } cases[] = {
        {"root's, 0755", [] {}, joinPath({tree, "sub"}), true},
        // A sticky folder above passes when the next folder is root's.
        {"below the sticky temporary folder, in folders of root's", [] {}, tmp / "tree", true},
        {"group-writable", [&] { ::chmod(tree.c_str(), 0775); }, joinPath({tree, "sub"}), false},
        {"world-writable above", [&] { ::chmod(tree.c_str(), 0757); }, joinPath({tree, "sub"}), false},
        {"another owner", [&] { (void)::chown(joinPath({tree, "sub"}).c_str(), 65534, 65534); },
         joinPath({tree, "sub"}), false},
        {"a link on the way", [&] { std::filesystem::create_directory_symlink(tree, joinPath({base.path(), "link"})); },
         joinPath({base.path(), "link", "sub"}), false},
    };
    for (const auto& c : cases) {
        ::chmod(tree.c_str(), 0755);
        (void)::chown(joinPath({tree, "sub"}).c_str(), 0, 0);
        c.change();
        EXPECT_EQ(onlyAdminsCanChange(c.path), c.expected) << c.what;
    }
}
