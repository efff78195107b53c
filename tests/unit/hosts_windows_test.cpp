#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include "hosts.h"
#include "platform/files.h"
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

    const Result<std::string> s = rewriteHosts(path, {"tavrek-signer.local"});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().systemCode(), ERROR_SHARING_VIOLATION) << s.error().text();
    holder.reset();
    EXPECT_EQ(readText(path), content);
    // Nothing of ours is left beside it (Wine's ReplaceFileW, refused,
    // leaves a temporary file of its own, "rfa*.tmp").
    const auto names = listDir(tmp.path());
    ASSERT_TRUE(names);
    for (const DirEntry& e : *names) EXPECT_FALSE(e.name.starts_with("hosts.")) << e.name;
}

namespace {

struct Security {
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    std::string descriptor;  // the owner as SDDL
};

Security securityOf(const std::string& path) {
    Security s{GetFileAttributesW(wide(path).c_str()), {}};
    PSECURITY_DESCRIPTOR sd = nullptr;
    constexpr SECURITY_INFORMATION kWhat = OWNER_SECURITY_INFORMATION;
    if (GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, kWhat, nullptr, nullptr, nullptr, nullptr, &sd) ==
        ERROR_SUCCESS) {
        wchar_t* text = nullptr;
        if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, kWhat, &text, nullptr)) {
            s.descriptor = narrow(text);
            LocalFree(text);
        }
        LocalFree(sd);
    }
    return s;
}

}  // namespace

// The one-step road keeps the file's attributes and every other line byte
// for byte. Windows' ReplaceFileW keeps the DACL too; Wine's keeps neither
// DACL nor attributes (the new file shows the DACL of its own Unix mode, and
// no Windows call can set that), so here the owner is what is read back.
TEST(HostsWindows, ReplacementKeepsAttributesSecurityAndTheOtherLines) {
    TempDir tmp;
    const std::string path = tmp / "hosts";
    const std::string kept = "# x\r\n127.0.0.1 localhost\r\n\xFF\x01\t \r\n";
    writeText(path, "127.0.0.1 tavrek-signer.local\r\n" + kept);
    ASSERT_TRUE(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    const Security before = securityOf(path);
    ASSERT_NE(before.descriptor, "");

    const Result<std::string> s = rewriteHosts(path, {"tavrek-signer.local"});
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(*s, "hosts regravado por substituicao atomica: " + path);
    EXPECT_EQ(readText(path), kept);
    const Security after = securityOf(path);
    EXPECT_EQ(after.attributes, before.attributes);
    EXPECT_EQ(after.descriptor, before.descriptor);
}
