// Other users' hives in the real registry of the Wine prefix: found through
// ProfileList, read under HKEY_USERS\<SID> or loaded from NTUSER.DAT for the
// time of one scan or deletion. Wine does not write a loaded hive back to its
// file, so a deletion is checked while the hive is loaded.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/system.h"
#include "detect/users.h"
#include "registry_scan.h"
#include "support.h"
#include "user_profiles_windows.h"

namespace {

std::vector<std::string> texts(const std::vector<Candidate>& cs) {
    std::vector<std::string> out;
    for (const Candidate& c : cs) out.push_back(c.String());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(UserHives, ScanAndDeleteThroughTheHiveWhereverItIs) {
    TempDir tmp;
    const std::string token = itoa(GetTickCount());
    const std::string sw = "Software\\Sw-" + token;
    TestProfile away(freshUserSid(1001), tmp / "away", {sw + "\\Inner", "Software\\Keep-" + token},
                     {{"Desktop", "%USERPROFILE%\\Moved"}});
    makeDirs(joinPath({away.folder(), "Moved"}));  // a value is used only where it leads inside the profile
    TestProfile logged(freshUserSid(1002), tmp / "logged", {sw});
    logged.logOn();
    TestProfile damaged(freshUserSid(1003), tmp / "damaged", {sw});
    writeText(damaged.hiveFile(), "not a hive");
    // Windows writes ProfileImagePath with the system drive's variable.
    if (startsWith(away.folder(), "C:")) {
        setRegText(HKEY_LOCAL_MACHINE, away.listKey(), "ProfileImagePath", REG_EXPAND_SZ,
                   "%SystemDrive%" + away.folder().substr(2));
    }

    const std::unique_ptr<RegistryScanner> scanner = makeRegistryScanner();
    ASSERT_NE(scanner, nullptr);
    const std::vector<UserProfile> profiles = scanner->Profiles();
    for (const TestProfile* p : {&away, &logged, &damaged}) {
        EXPECT_NE(std::ranges::find(profiles, UserProfile{p->sid(), p->folder()}), profiles.end()) << p->sid();
    }
    // The prefix's own user, as the token names it.
    EXPECT_TRUE(std::ranges::any_of(profiles, [](const UserProfile& p) { return p.Sid == currentUserSid(); }));

    Config cfg;
    cfg.RegistryKeys = {"SOFTWARE\\Sw-" + token};
    const UserScan a = scanUser(scanner->Registry(), cfg, {away.sid(), away.folder()});
    EXPECT_FALSE(a.hiveError) << a.hiveError->text();
    EXPECT_EQ(texts(a.keys), std::vector<std::string>{"regkey: HKU\\" + away.sid() + "\\" + sw + " (chave de software)"});
    EXPECT_EQ(a.folders.Desktop, joinPath({away.folder(), "Moved"}));
    EXPECT_EQ(a.folders.Roaming, joinPath({away.folder(), "AppData", "Roaming"}));
    EXPECT_TRUE(hivesOfOurs().empty());

    const UserScan l = scanUser(scanner->Registry(), cfg, {logged.sid(), logged.folder()});
    EXPECT_EQ(texts(l.keys),
              std::vector<std::string>{"regkey: HKU\\" + logged.sid() + "\\" + sw + " (chave de software)"});

    const UserScan d = scanUser(scanner->Registry(), cfg, {damaged.sid(), damaged.folder()});
    ASSERT_TRUE(d.hiveError);
    EXPECT_EQ(d.hiveError->systemCode(), 1017u) << d.hiveError->text();  // ERROR_BADDB
    EXPECT_EQ(d.folders, usualFolders(damaged.folder()));
    EXPECT_TRUE(d.keys.empty());
    EXPECT_TRUE(hivesOfOurs().empty());

    // The real backend deletes inside a hive that we loaded.
    const std::unique_ptr<RegistryBackend> reg = openRegistry();
    const Status s = withUserHive(*reg, {away.sid(), away.folder()}, [&](const std::string& hive) -> Status {
        EXPECT_EQ(hivesOfOurs(), std::vector<std::string>{hive});
        Status deleted = deleteKeyRecursive(*reg, Hive::Users, hive + "\\" + sw);
        EXPECT_FALSE(regKeyExists(HKEY_USERS, hive + "\\" + sw));
        EXPECT_TRUE(regKeyExists(HKEY_USERS, hive + "\\Software\\Keep-" + token));
        return deleted;
    });
    EXPECT_TRUE(s) << s.error().text();
    EXPECT_TRUE(hivesOfOurs().empty());

    // Through the scanner: a logged-on user's key goes at once, a key of a
    // hive that is not loaded goes through a load and an unload.
    ASSERT_TRUE(scanner->Delete({CandidateKind::Regkey, "HKU\\" + logged.sid() + "\\" + sw, ""}));
    EXPECT_FALSE(regKeyExists(HKEY_USERS, logged.sid() + "\\" + sw));
    EXPECT_TRUE(regKeyExists(HKEY_USERS, logged.sid() + "\\Software"));
    const Status viaScanner = scanner->Delete({CandidateKind::Regkey, "HKU\\" + away.sid() + "\\" + sw, ""});
    EXPECT_TRUE(viaScanner) << viaScanner.error().text();
    const Status notLoaded = scanner->Delete({CandidateKind::Regkey, "HKU\\" + damaged.sid() + "\\" + sw, ""});
    EXPECT_FALSE(notLoaded);
    EXPECT_TRUE(hivesOfOurs().empty());
}

namespace {

bool privilegeOn(const wchar_t* name) {
    LUID luid;
    if (!LookupPrivilegeValueW(nullptr, name, &luid)) return false;
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out())) return false;
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenPrivileges, nullptr, 0, &size);
    std::vector<std::uint64_t> buf(size / sizeof(std::uint64_t) + 1);
    if (!GetTokenInformation(token.get(), TokenPrivileges, buf.data(), size, &size)) return false;
    const auto* tp = reinterpret_cast<const TOKEN_PRIVILEGES*>(buf.data());
    for (DWORD i = 0; i < tp->PrivilegeCount; ++i) {
        const LUID_AND_ATTRIBUTES& p = tp->Privileges[i];
        if (p.Luid.LowPart == luid.LowPart && p.Luid.HighPart == luid.HighPart) {
            return p.Attributes & SE_PRIVILEGE_ENABLED;
        }
    }
    return false;
}

// Turns one privilege on or off, as a token may hold it before the run.
void setPrivilege(const wchar_t* name, bool on) {
    UniqueHandle token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.out()));
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = on ? SE_PRIVILEGE_ENABLED : 0;
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, name, &tp.Privileges[0].Luid));
    ASSERT_TRUE(AdjustTokenPrivileges(token.get(), FALSE, &tp, 0, nullptr, nullptr));
}

void disableHivePrivileges() {
    UniqueHandle token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.out()));
    for (const wchar_t* name : {SE_BACKUP_NAME, SE_RESTORE_NAME}) {
        TOKEN_PRIVILEGES tp{};
        tp.PrivilegeCount = 1;
        ASSERT_TRUE(LookupPrivilegeValueW(nullptr, name, &tp.Privileges[0].Luid));
        ASSERT_TRUE(AdjustTokenPrivileges(token.get(), FALSE, &tp, 0, nullptr, nullptr));
    }
}

}  // namespace

// Backup and restore pass over DACLs: they are on for the hive call alone,
// and the token holds afterwards what it held before (both off, as an
// administrator's token holds them, or one of them already on), for
// whatever the run opens next.
TEST(HivePrivileges, OnOnlyForTheLoadAndTheUnload) {
    TempDir dir;
    const TestProfile user(freshUserSid(901), dir / "user", {"Software\\Corvimbra"});
    const std::unique_ptr<RegistryBackend> reg = openRegistry();
    const std::string name = "desinstalador-priv-" + itoa(GetCurrentProcessId());
    for (const bool restoreOn : {false, true}) {
        disableHivePrivileges();
        if (restoreOn) setPrivilege(SE_RESTORE_NAME, true);
        ASSERT_FALSE(privilegeOn(SE_BACKUP_NAME));
        const Status loaded = reg->loadHive(name, user.hiveFile());
        ASSERT_TRUE(loaded) << loaded.error().text();
        EXPECT_FALSE(privilegeOn(SE_BACKUP_NAME)) << restoreOn;
        EXPECT_EQ(privilegeOn(SE_RESTORE_NAME), restoreOn);
        const Status unloaded = reg->unloadHive(name);
        ASSERT_TRUE(unloaded) << unloaded.error().text();
        EXPECT_FALSE(privilegeOn(SE_BACKUP_NAME)) << restoreOn;
        EXPECT_EQ(privilegeOn(SE_RESTORE_NAME), restoreOn);
    }
    disableHivePrivileges();
}
