/*
 * Judges owners and access lists built in memory, so the trust rule is tested without touching a
 * file. Small helpers compose the lists, and the main table pairs each descriptor with two
 * expected answers: one as the object itself, one as a folder above it. The second role is looser.
 * Rights that add entries or write attributes fail only the object, while rights to delete, to
 * delete children or to change the DACL fail both, since they let the next part of the path be
 * replaced.
 */
#include "platform/trust.h"

#include <gtest/gtest.h>

namespace {

// As owners, these first three pass even when the run's own user does not count. The next three
// are broad groups, and a right to change things granted to them counts against the descriptor.
constexpr const char* kAdmins = "S-1-5-32-544";
constexpr const char* kSystem = "S-1-5-18";
constexpr const char* kInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr const char* kUsers = "S-1-5-32-545";
constexpr const char* kAuthenticated = "S-1-5-11";
constexpr const char* kEveryone = "S-1-1-0";
// The two accounts differ only in the last number, 1001 against 1002, so a comparison that stopped
// at the shared prefix would take one for the other.
constexpr const char* kOwnUser = "S-1-5-21-1-2-3-1001";
constexpr const char* kOtherUser = "S-1-5-21-1-2-3-1002";

constexpr std::uint32_t kFullControl = 0x1F01FF;
// Full control less 0xC0040: without changing the DACL (0x40000), taking ownership (0x80000) and
// deleting children (0x40). It still holds delete (0x10000), which is enough to fail a folder
// above.
constexpr std::uint32_t kModify = 0x1301BF;
// Holds no bit that writes, deletes or changes rights, so granting it to anyone leaves a
// descriptor trusted.
constexpr std::uint32_t kReadExecute = 0x1200A9;
constexpr std::uint32_t kCreateFolders = 0x4;   // append data
constexpr std::uint32_t kCreateFiles = 0x2;     // write data
constexpr std::uint32_t kWriteAttributes = 0x100;
constexpr std::uint32_t kWriteEa = 0x10;
constexpr std::uint32_t kDeleteChild = 0x40;
constexpr std::uint32_t kWriteDac = 0x40000;
// Generic bits overlap none of the specific file rights above; Windows maps them to those. A rule
// that tested the mask for specific bits alone would see nothing in 0x10000000, although it stands
// for full control.
constexpr std::uint32_t kGenericWrite = 0x40000000;
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kGenericRead = 0x80000000;
constexpr std::uint32_t kGenericExecute = 0x20000000;
constexpr std::uint32_t kSynchronize = 0x100000;
constexpr std::uint32_t kExecute = 0x20;
// A placeholder that Windows replaces with the creator's SID when a child inherits the entry. The
// stock lists below carry it only as inherit-only, so it grants nothing on the folder itself.
constexpr const char* kCreatorOwner = "S-1-3-0";
constexpr const char* kAllPackages = "S-1-15-2-1";

AccessEntry allow(const char* sid, std::uint32_t mask, bool inheritOnly = false) {
    return {AccessEntry::Type::Allow, mask, inheritOnly, sid};
}
AccessEntry deny(const char* sid, std::uint32_t mask) { return {AccessEntry::Type::Deny, mask, false, sid}; }

// What an administrator's folder usually carries.
std::vector<AccessEntry> adminsOnly() {
    // The baseline: with a trusted owner it passes in both roles. A row that adds one entry to it
    // therefore tests that entry alone.
    return {allow(kSystem, kFullControl), allow(kAdmins, kFullControl), allow(kUsers, kReadExecute)};
}

// The list is taken by value, so the caller's copy stays as it was. Calls nest, and the innermost
// entry comes first in the list.
std::vector<AccessEntry> plus(std::vector<AccessEntry> dacl, AccessEntry more) {
    dacl.push_back(std::move(more));
    return dacl;
}

// The stock rights of a Windows 10/11 installation, entry for entry as
// icacls lists them (OI/CI-only entries of a folder are inherit-only on it).
std::vector<AccessEntry> stockVolumeRoot() {  // C:\, owned by TrustedInstaller
    // Of the two entries for authenticated users only kCreateFolders is in effect on the root, so
    // it fails as an object but passes as a folder above. A folder made there inherits kModify in
    // effect, and the table's row for that case fails in both roles.
    return {allow(kAdmins, kFullControl), allow(kSystem, kFullControl), allow(kUsers, kReadExecute),
            allow(kAuthenticated, kModify, /*inheritOnly=*/true), allow(kAuthenticated, kCreateFolders)};
}
std::vector<AccessEntry> stockProgramData() {  // C:\ProgramData, owned by SYSTEM
    // The users' last entry comes to 0x116: they can add files and folders and write attributes,
    // but not delete or rename what others put there. That is why this folder passes only as a
    // folder above.
    return {allow(kSystem, kFullControl), allow(kAdmins, kFullControl), allow(kCreatorOwner, kFullControl, true),
            allow(kUsers, kReadExecute), allow(kUsers, kCreateFiles | kCreateFolders | kWriteEa | kWriteAttributes)};
}
std::vector<AccessEntry> stockWindowsTemp() {  // C:\Windows\Temp, owned by SYSTEM
    return {allow(kCreatorOwner, kFullControl, true), allow(kSystem, kFullControl), allow(kAdmins, kFullControl),
            allow(kUsers, kSynchronize | kCreateFiles | kCreateFolders | kExecute)};
}
std::vector<AccessEntry> stockProgramFiles() {  // C:\Program Files, owned by TrustedInstaller
    // The entries in effect for principals outside the trusted three are plain read and execute;
    // the generic ones beside them are inherit-only. This makes it the one stock folder here that
    // passes in both roles.
    return {allow(kInstaller, kFullControl),      allow(kInstaller, kGenericAll, true),
            allow(kSystem, kModify),              allow(kSystem, kGenericAll, true),
            allow(kAdmins, kModify),              allow(kAdmins, kGenericAll, true),
            allow(kUsers, kReadExecute),          allow(kUsers, kGenericRead | kGenericExecute, true),
            allow(kCreatorOwner, kGenericAll, true), allow(kAllPackages, kReadExecute),
            allow(kAllPackages, kGenericRead | kGenericExecute, true)};
}

}  // namespace

TEST(TrustRule, DescriptorsAsObjectAndAsFolderAbove) {
    const struct {
        const char* what;
        // A missing DACL and an empty one are opposites: Windows grants everyone full access
        // without a DACL and grants nobody anything with an empty one. The optional keeps them
        // apart, and the rows expect failure for the first and success for the second.
        SecurityInfo info;
        bool ownUserTrusted;
        bool asObject;
        // Creating files (0x2) only adds names beside the next part, so it passes here; deleting
        // children (0x40) can remove that part, so it fails. Wine's 0777 mask, 0x1301FF, is
        // kModify plus that 0x40 and fails too.
        bool asFolderAbove;
    } cases[] = {
        {"administrators' folder", {kAdmins, adminsOnly()}, false, true, true},
        {"owned by SYSTEM", {kSystem, adminsOnly()}, false, true, true},
        {"owned by TrustedInstaller", {kInstaller, adminsOnly()}, false, true, true},
        {"owned by another user", {kOtherUser, adminsOnly()}, true, false, false},
        {"owned by the run's own user, when it counts", {kOwnUser, adminsOnly()}, true, true, true},
        {"owned by the run's own user, when it does not", {kOwnUser, adminsOnly()}, false, false, false},
        {"no owner known", {"", adminsOnly()}, false, false, false},
        {"no DACL at all", {kAdmins, std::nullopt}, false, false, false},
        {"an empty DACL: nobody may do anything", {kAdmins, std::vector<AccessEntry>{}}, false, true, true},
        {"users may create files (ProgramData's subfolders)", {kAdmins, plus(adminsOnly(), allow(kUsers, kCreateFiles))},
         false, false, true},
        {"the volume root: authenticated users may create folders",
         {kAdmins, plus(plus(adminsOnly(), allow(kAuthenticated, kCreateFolders)),
                        allow(kAuthenticated, kModify, /*inheritOnly=*/true))},
         false, false, true},
        {"a folder made at the root: authenticated users may modify",
         {kAdmins, plus(adminsOnly(), allow(kAuthenticated, kModify))}, false, false, false},
        {"write attributes: no link can be made of a folder that holds the next part",
         {kAdmins, plus(adminsOnly(), allow(kEveryone, kWriteAttributes))}, false, false, true},
        {"stock C:\\", {kInstaller, stockVolumeRoot()}, false, false, true},
        {"stock C:\\ProgramData", {kSystem, stockProgramData()}, false, false, true},
        {"stock C:\\Windows\\Temp", {kSystem, stockWindowsTemp()}, false, false, true},
        {"stock C:\\Program Files", {kInstaller, stockProgramFiles()}, false, true, true},
        {"write extended attributes", {kAdmins, plus(adminsOnly(), allow(kEveryone, kWriteEa))}, false, false, true},
        {"delete child", {kAdmins, plus(adminsOnly(), allow(kUsers, kDeleteChild))}, false, false, false},
        {"write DAC", {kAdmins, plus(adminsOnly(), allow(kUsers, kWriteDac))}, false, false, false},
        {"generic write is mapped: it adds entries and writes attributes",
         {kAdmins, plus(adminsOnly(), allow(kUsers, kGenericWrite))}, false, false, true},
        {"generic all is mapped", {kAdmins, plus(adminsOnly(), allow(kUsers, kGenericAll))}, false, false, false},
        {"generic read changes nothing", {kAdmins, plus(adminsOnly(), allow(kUsers, kGenericRead))}, false, true, true},
        {"inherit-only entries are not in effect",
         {kAdmins, plus(adminsOnly(), allow(kUsers, kFullControl, /*inheritOnly=*/true))}, false, true, true},
        {"a deny entry does not take back an allow",
         {kAdmins, plus(plus(adminsOnly(), allow(kUsers, kModify)), deny(kUsers, kModify))}, false, false, false},
        {"a deny entry alone is harmless", {kAdmins, plus(adminsOnly(), deny(kUsers, kFullControl))}, false, true, true},
        {"an allow entry of an unknown kind",
         {kAdmins, plus(adminsOnly(), AccessEntry{AccessEntry::Type::OtherAllow, 0, false, ""})}, false, false, false},
        {"the run's own user with full control, when it counts",
         {kOwnUser, plus(adminsOnly(), allow(kOwnUser, kFullControl))}, true, true, true},
        {"the run's own user with full control, when it does not",
         {kAdmins, plus(adminsOnly(), allow(kOwnUser, kFullControl))}, false, false, false},
        {"Wine's 0755 folder", {kOwnUser, {{allow(kSystem, kFullControl), allow(kOwnUser, kFullControl),
                                            allow(kEveryone, kReadExecute)}}},
         true, true, true},
        {"Wine's 0777 folder", {kOwnUser, {{allow(kSystem, kFullControl), allow(kOwnUser, kFullControl),
                                            allow(kEveryone, 0x1301FF)}}},
         true, false, false},
    };
    for (const auto& c : cases) {
        const std::string own = c.ownUserTrusted ? kOwnUser : "";
        // Both roles get the same descriptor and the same own user, so a difference between the
        // two columns comes from the role alone.
        EXPECT_EQ(trustedDescriptor(c.info, TrustRole::Object, own), c.asObject) << c.what;
        EXPECT_EQ(trustedDescriptor(c.info, TrustRole::FolderAbove, own), c.asFolderAbove) << c.what;
    }
}

// SIDs are compared as text. Both the built-in principals and the run's own user must match when
// the leading S is in lower case, while a different last number must still keep two accounts
// apart.
TEST(TrustRule, SidsCompareWithoutRegardToCase) {
    EXPECT_TRUE(trustedPrincipal("s-1-5-18", ""));
    EXPECT_TRUE(trustedPrincipal("s-1-5-21-1-2-3-1001", kOwnUser));
    EXPECT_FALSE(trustedPrincipal(kOtherUser, kOwnUser));
    EXPECT_FALSE(trustedPrincipal("", ""));
}
