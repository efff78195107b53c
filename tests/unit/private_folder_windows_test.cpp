#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/private_folder.h"
#include "platform/win.h"
#include "support.h"

namespace {

std::string sidText(PSID sid) {
    UniqueLocalText text;
    return sid && ConvertSidToStringSidW(sid, text.out()) ? narrow(text.get()) : std::string();
}

}  // namespace

// Wine keeps a folder's Unix mode rather than the descriptor it is created
// with, so the descriptor is read back as the system builds it from our text:
// owner, protection from the folder above, and each entry as planned.
TEST(PrivateFolderWindows, TheSystemBuildsTheDescriptorAsPlanned) {
    for (const FolderRights& want : {runFolderRights("S-1-5-21-9-9-9-1001"), runsParentRights()}) {
        const std::string text = descriptorText(want);
        UniqueSecurityDescriptor sd;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(text).c_str(), SDDL_REVISION_1, sd.out(),
                                                                         nullptr))
            << text;
        PSID owner = nullptr;
        BOOL defaulted = FALSE;
        ASSERT_TRUE(GetSecurityDescriptorOwner(sd.get(), &owner, &defaulted));
        EXPECT_EQ(sidText(owner), want.owner);
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ASSERT_TRUE(GetSecurityDescriptorControl(sd.get(), &control, &revision));
        EXPECT_TRUE(control & SE_DACL_PROTECTED) << text;
        BOOL present = FALSE;
        PACL dacl = nullptr;
        ASSERT_TRUE(GetSecurityDescriptorDacl(sd.get(), &present, &dacl, &defaulted));
        ASSERT_TRUE(present && dacl) << text;
        ASSERT_EQ(dacl->AceCount, want.grants.size()) << text;
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* raw = nullptr;
            ASSERT_TRUE(GetAce(dacl, i, &raw));
            const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
            const FolderGrant& g = want.grants[i];
            EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << text;
            EXPECT_EQ(ace->Header.AceFlags,
                      g.toChildren ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0) << text;
            EXPECT_EQ(ace->Mask, g.mask) << text;
            EXPECT_EQ(sidText(const_cast<DWORD*>(&ace->SidStart)), g.sid) << text;
        }
    }
}

// The variables that name it are the caller's to set; the folder is the
// system's.
TEST(PrivateFolderWindows, MachineDataIsTheSystemsOwnFolder) {
    const Result<std::string> base = machineDataFolder();
    ASSERT_TRUE(base) << base.error().text();
    EXPECT_TRUE(isPlainLocalPath(*base)) << *base;
    EXPECT_EQ(pathType(*base), PathType::Folder) << *base;
    TempDir elsewhere;
    const ScopedEnv programData("ProgramData", elsewhere.path());
    const ScopedEnv allUsers("ALLUSERSPROFILE", elsewhere.path());
    const Result<std::string> again = machineDataFolder();
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(*again, *base);
}
