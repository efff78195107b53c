#include <gtest/gtest.h>

#include "hosts.h"
#include "platform/win.h"
#include "support.h"

// Another program holding the hosts file open without write sharing: the
// rewrite reads it, fails to write, says so, and the file keeps its lines.
TEST(HostsWindows, FileHeldOpenByAnotherProgramIsAWriteError) {
    TempDir tmp;
    const std::string path = tmp / "hosts";
    const std::string content = "a\r\n127.0.0.1 tavrek-signer.local\r\n";
    writeText(path, content);
    UniqueFile holder(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);

    const Status s = rewriteHosts(path, {"tavrek-signer.local"});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().systemCode(), ERROR_SHARING_VIOLATION) << s.error().text();
    holder.reset();
    EXPECT_EQ(readText(path), content);
}
