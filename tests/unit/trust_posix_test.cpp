/*
 * Runs untrustedPart as root on real files and checks which part of a path it names as open to
 * others, or nullopt when there is none. A scratch folder is made under the build folder and must
 * pass by itself before the table starts. Each row then begins from the same rebuilt layout, makes
 * its change on disk and compares the answer, so the rows don't depend on one another.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include "base/paths.h"
#include "platform/trust.h"
#include "support.h"

namespace {

// A folder below the build folder, whose folders are usually root's and not
// writable by others, unlike the temporary folder.
class RootsFolder {
public:
    RootsFolder() {
        std::string pattern = std::string(DESINSTALADOR_BIN_DIR) + "/trust-XXXXXX";
        // mkdtemp writes the final name into pattern's own buffer, so the path is taken only once
        // it succeeds. It creates the folder with mode 0700, hence the chmod.
        if (::mkdtemp(pattern.data())) path_ = pattern;
        ::chmod(path_.c_str(), 0755);
    }
    ~RootsFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

TEST(TrustPosix, OwnersModesStickyFoldersAndLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own and give away files";
    RootsFolder base;
    ASSERT_FALSE(base.path().empty());
    // The answer also covers the folders above the base. If one of those fails, the rows that
    // expect nullopt could not pass.
    if (untrustedPart(base.path(), TrustOwnUser::No)) GTEST_SKIP() << "the build folder is not root's alone";
    const std::string folder = joinPath({base.path(), "pasta"});
    const std::string file = joinPath({folder, "alvos.json"});
    const std::string missing = joinPath({folder, "novo.log"});
    const std::string link = joinPath({base.path(), "link"});

    // The part named is the one at fault, not always the path asked about: with the folder at 0777
    // the file's row expects the folder. At 01777 the sticky bit keeps others from renaming or
    // deleting root's file, so nothing is named, but a file not yet created has no such protection
    // and the folder is named again.
    const struct {
        const char* what;
        std::function<void()> change;
        std::string path;
        std::optional<std::string> untrusted;
    } cases[] = {
        {"root's file in root's folders", [] {}, file, std::nullopt},
        {"a file about to be created in root's folder", [] {}, missing, std::nullopt},
        {"a group-writable file", [&] { ::chmod(file.c_str(), 0664); }, file, file},
        {"a file of another owner", [&] { (void)::chown(file.c_str(), 65534, 65534); }, file, file},
        {"a world-writable folder above", [&] { ::chmod(folder.c_str(), 0777); }, file, folder},
        {"a sticky world-writable folder above a root's file", [&] { ::chmod(folder.c_str(), 01777); }, file,
         std::nullopt},
        {"a sticky world-writable folder above another's file",
         [&] {
             ::chmod(folder.c_str(), 01777);
             (void)::chown(file.c_str(), 65534, 65534);
         },
         file, file},
        {"a file about to be created in a sticky world-writable folder", [&] { ::chmod(folder.c_str(), 01777); },
         missing, folder},
        {"a link on the way", [&] { std::filesystem::create_directory_symlink(folder, link); },
         joinPath({link, "alvos.json"}), link},
        {"a relative path", [] {}, "pasta/alvos.json", "pasta/alvos.json"},
    };
    for (const auto& c : cases) {
        std::error_code ignored;
        // Removes the link itself, not the folder it points to; when there is none, this is no
        // error.
        std::filesystem::remove(link, ignored);
        makeDirs(folder);
        writeText(file, "{}");
        ::chmod(folder.c_str(), 0755);
        ::chmod(file.c_str(), 0644);
        (void)::chown(file.c_str(), 0, 0);
        c.change();
        EXPECT_EQ(untrustedPart(c.path, TrustOwnUser::No), c.untrusted) << c.what;
    }
}
