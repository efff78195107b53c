// The hosts rewrite on a really full disk: a tmpfs of a few KiB mounted in
// the test's own mount namespace (CTest runs the native tests in one; as
// root only).
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "hosts.h"
#include "platform/files.h"
#include "base/paths.h"
#include "support.h"
#include "base/text.h"

namespace {

class SmallDisk {
public:
    explicit SmallDisk(const std::string& at) : at_(at) {
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string at_;
    bool mounted_ = false;
};

}  // namespace

// No room for a new file nor for a copy, and a write in place would stop
// half-way: the file stays byte for byte as it was, with nothing beside it.
TEST(HostsPosix, AFullDiskLeavesTheFileAsItWas) {
    TempDir dir;
    const std::string disk = dir / "disk";
    makeDirs(disk);
    const SmallDisk small(disk);
    if (!small.mounted()) GTEST_SKIP() << "no tmpfs here (needs root in a mount namespace of its own)";
    std::string content;
    for (int i = 0; i < 200; ++i) content += "10.0.0." + itoa(i % 250) + " host" + itoa(i) + ".example\n";
    content += "127.0.0.1 tavrek-signer.local\n";
    const std::string hosts = joinPath({disk, "hosts"});
    writeText(hosts, content);
    // Fill what is left: a write stops when the disk is full.
    const std::string filler = joinPath({disk, "filler"});
    std::string block(1024, 'f');
    while (writeFile(filler + itoa(static_cast<int>(block.size())), block)) block += std::string(1024, 'f');
    ASSERT_EQ(readText(hosts), content);

    const Result<std::string> s = rewriteHosts(hosts, {"tavrek-signer.local"});
    ASSERT_FALSE(s);
    EXPECT_TRUE(readText(hosts) == content) << "the hosts file changed";
    const auto names = listDir(disk);
    ASSERT_TRUE(names);
    for (const DirEntry& e : *names) EXPECT_TRUE(e.name == "hosts" || e.name.starts_with("filler")) << e.name;
}
