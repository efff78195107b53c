// The restart registration under Wine: which paths it refuses, and what it
// registers for a tree users may change and for one only administrators may.
#include "platform/restart_deletion.h"

#include <aclapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/paths.h"
#include "platform/files.h"
#include "platform/tree_removal.h"
#include "platform/win.h"
#include "remove.h"
#include "removal_windows.h"
#include "support.h"
#include "unix_side.h"

using namespace removetest;

// The removal fixture, its tests named after this file.
class RestartDeletionWindows : public RemoveWindows {};

// A NUL would end the wide text early and register another path; a relative
// path would be taken from the current folder.
TEST_F(RestartDeletionWindows, RegistrationRefusesPathsThatNameSomethingElse) {
    makeDirs(dir / "a");
    const std::string cut = (dir / "a") + std::string(1, '\0') + "b";
    EXPECT_FALSE(scheduleDeleteOnReboot(cut, Error("x")));
    EXPECT_FALSE(scheduleDeleteOnReboot("relative-folder", Error("x")));
    EXPECT_EQ(renames.added(), std::vector<std::string>{});
}
namespace {

// A folder right below C:\ for one test: every folder of a path below it,
// up to the drive root, is then the test's own to secure.
class DriveFolder {
public:
    DriveFolder() : path_("C:\\desinstalador-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                          std::to_string(GetTickCount64())) {
        makeDirs(path_);
    }
    ~DriveFolder() { (void)removeTree(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Owner Administrators; full control for Administrators and SYSTEM; Users
// may read, or change too. Nothing inherited from above.
bool secure(const std::string& path, bool usersMayChange) {
    BYTE admins[SECURITY_MAX_SID_SIZE], system[SECURITY_MAX_SID_SIZE], users[SECURITY_MAX_SID_SIZE];
    DWORD n1 = sizeof admins, n2 = sizeof system, n3 = sizeof users;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &n1) ||
        !CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &n2) ||
        !CreateWellKnownSid(WinBuiltinUsersSid, nullptr, users, &n3)) {
        return false;
    }
    EXPLICIT_ACCESS_W ea[3] = {};
    PSID sids[3] = {admins, system, users};
    for (int i = 0; i < 3; ++i) {
        ea[i].grfAccessPermissions = FILE_ALL_ACCESS;
        ea[i].grfAccessMode = SET_ACCESS;
        ea[i].grfInheritance = NO_INHERITANCE;
        BuildTrusteeWithSidW(&ea[i].Trustee, sids[i]);
    }
    if (!usersMayChange) ea[2].grfAccessPermissions = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
    PACL acl = nullptr;
    if (SetEntriesInAclW(3, ea, nullptr, &acl) != ERROR_SUCCESS) return false;
    std::wstring w = wide(path);
    const DWORD err = SetNamedSecurityInfoW(
        w.data(), SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, admins, nullptr,
        acl, nullptr);
    LocalFree(acl);
    return err == ERROR_SUCCESS;
}

}  // namespace

// Entry by entry only where no standard user can put a junction in the way;
// elsewhere the folder alone, which the restart deletes only if it is empty.
// Wine 8 derives a folder's owner from its Unix owner and keeps no other
// (SetNamedSecurityInfoW succeeds and changes only the mode): every folder it
// shows is owned by the user or by nobody, never by Administrators, so here
// only the user-writable roads can be taken for real.
TEST_F(RestartDeletionWindows, RestartRegistrationOfAUserWritableTreeIsTheFolderAlone) {
    DriveFolder base;
    const std::string tree = joinPath({base.path(), "Corvimbra Tavrek"});
    const std::string lib = joinPath({tree, "lib"});
    makeDirs(lib);
    writeText(joinPath({tree, "a.txt"}), "x");
    writeText(joinPath({lib, "b.jar"}), "x");
    const struct {
        const char* what;
        bool usersChangeTree, usersChangeLib;
    } cases[] = {
        {"users may change a folder inside", false, true},
        {"users may change the folder", true, false},
        {"users may change neither", false, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(secure(base.path(), false) && secure(tree, c.usersChangeTree) && secure(lib, c.usersChangeLib))
            << c.what;
        EXPECT_FALSE(onlyAdminsCanChange(tree)) << c.what;
        PendingRenames before;
        // The folder alone while it holds entries: the restart would keep it.
        const Result<RestartScope> full = scheduleDeleteOnReboot(tree, Error("x"));
        ASSERT_FALSE(full) << c.what;
        EXPECT_TRUE(full.error().text().starts_with(joinPath({tree, "a.txt"}) + " continua presente; "))
            << full.error().text();
        EXPECT_EQ(before.added(), std::vector<std::string>{}) << c.what;
    }
    ASSERT_TRUE(removeTree(lib));
    ASSERT_TRUE(removeTree(joinPath({tree, "a.txt"})));
    PendingRenames before;
    const Result<RestartScope> r = scheduleDeleteOnReboot(tree, Error("x"));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, RestartScope::OnlyIfEmpty);
    EXPECT_EQ(before.added(), std::vector<std::string>{"\\??\\" + tree + "\\"});
}

namespace {

// Wine shows no folder owned by administrators and refuses no registration:
// here every folder is taken for administrators-only, and the registration
// numbered refuseAt (from 1; 0 for none) is refused.
struct {
    int refuseAt = 0;
    int seen = 0;
} registration;

bool everyFolderAdminsOnly(const std::string&) { return true; }
bool refuseNumbered(const std::string&) { return ++registration.seen == registration.refuseAt; }

class RegistrationHooks {
public:
    explicit RegistrationHooks(int refuseAt) {
        registration = {refuseAt, 0};
        setRestartRegistrationHooks({everyFolderAdminsOnly, refuseNumbered});
    }
    ~RegistrationHooks() { setRestartRegistrationHooks({}); }
};

}  // namespace

// An administrators-only tree is registered entry by entry, each folder after
// what it holds; a registration refused half-way takes back every entry of
// the tree, and only those.
TEST_F(RestartDeletionWindows, RestartRegistrationOfAnAdminsOnlyTreeIsEntryByEntryOrNothing) {
    const std::string tree = dir / "Corvimbra Tavrek";
    const std::string lib = joinPath({tree, "lib"}), deep = joinPath({lib, "deep"});
    makeDirs(deep);
    const std::string a = joinPath({tree, "a.txt"}), b = joinPath({lib, "b.jar"}), c = joinPath({deep, "c.dll"});
    for (const std::string& f : {a, b, c}) writeText(f, "x");
    const std::string other = dir / "other.txt";  // pending before, not the tree's
    writeText(other, "x");
    ASSERT_TRUE(MoveFileExW(wide(other).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    const std::string otherText = "\\??\\" + other;

    // Each entry with the folder that must come after it.
    const std::vector<std::pair<std::string, std::string>> order = {
        {"\\??\\" + a, "\\??\\" + tree + "\\"},  {"\\??\\" + b, "\\??\\" + lib + "\\"},
        {"\\??\\" + c, "\\??\\" + deep + "\\"},  {"\\??\\" + deep + "\\", "\\??\\" + lib + "\\"},
        {"\\??\\" + lib + "\\", "\\??\\" + tree + "\\"},
    };
    const struct {
        const char* what;
        int refuseAt;
    } cases[] = {
        {"nothing refused", 0},
        {"the first entry refused", 1},
        {"an entry half-way refused", 4},
        {"the folder itself refused, after all its entries", 6},
    };
    for (const auto& k : cases) {
        PendingRenames before;
        RegistrationHooks hooks(k.refuseAt);
        ASSERT_TRUE(onlyAdminsCanChange(tree)) << k.what;
        const Result<RestartScope> r = scheduleDeleteOnReboot(tree, Error("x"));
        const std::vector<std::string> got = before.added();
        if (k.refuseAt == 0) {
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_EQ(*r, RestartScope::Whole);
            ASSERT_EQ(got.size(), 6u);
            EXPECT_EQ(got.back(), "\\??\\" + tree + "\\");
            for (const auto& [entry, folder] : order) {
                const auto e = std::find(got.begin(), got.end(), entry), f = std::find(got.begin(), got.end(), folder);
                EXPECT_TRUE(e != got.end() && e < f) << entry << " before " << folder;
            }
        } else {
            EXPECT_FALSE(r) << k.what;
            EXPECT_EQ(got, std::vector<std::string>{}) << k.what;
        }
        const std::vector<std::string> all = renames.added();
        EXPECT_EQ(std::count(all.begin(), all.end(), otherText), 1) << k.what;
    }
}
