// Other users' profiles made by a test in the Wine prefix: a ProfileList
// entry, a profile folder with an NTUSER.DAT written by RegSaveKeyW (the only
// format Wine loads), and the hive loaded under HKEY_USERS\<SID> while the
// user is "logged on". Everything is taken away again at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/paths.h"
#include "platform/win.h"
#include "registry_keys_windows.h"
#include "support.h"
#include "base/text.h"

inline constexpr const char* kTestProfileList = "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// RegSaveKeyW and RegLoadKeyW are refused until both are enabled.
inline void enableHivePrivileges() {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    for (const wchar_t* name : {SE_BACKUP_NAME, SE_RESTORE_NAME}) {
        TOKEN_PRIVILEGES tp{};
        tp.PrivilegeCount = 1;
        tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        EXPECT_TRUE(LookupPrivilegeValueW(nullptr, name, &tp.Privileges[0].Luid));
        EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr));
    }
    CloseHandle(token);
}

// The names below HKEY_USERS that the program gives the hives it loads.
inline std::vector<std::string> hivesOfOurs() {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        wchar_t buf[256];
        DWORD len = 256;
        if (RegEnumKeyExW(HKEY_USERS, i, buf, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        const std::string name = narrow(std::wstring_view(buf, len));
        if (startsWith(lower(name), "desinstalador-")) names.push_back(name);
    }
    return names;
}

// A SID of the machine's form that no other run of the tests uses.
inline std::string freshUserSid(int rid) {
    return "S-1-5-21-" + itoa(GetCurrentProcessId()) + "-" + itoa(GetTickCount()) + "-77-" + itoa(rid);
}

// One more user of the machine, with the keys given (paths below the user's
// hive root) and User Shell Folders values (name, REG_EXPAND_SZ text) in an
// NTUSER.DAT of the profile folder.
class TestProfile {
public:
    TestProfile(std::string sid, std::string folder, const std::vector<std::string>& keys,
                const std::vector<std::pair<std::string, std::string>>& shellFolders = {})
        : sid_(std::move(sid)), folder_(std::move(folder)) {
        makeDirs(folder_);
        enableHivePrivileges();
        const std::string source = "Software\\HiveSource-" + sid_;
        createRegKey(HKEY_CURRENT_USER, source);
        for (const std::string& k : keys) createRegKey(HKEY_CURRENT_USER, source + "\\" + k);
        for (const auto& [name, value] : shellFolders) {
            setRegText(HKEY_CURRENT_USER,
                       source + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", name,
                       REG_EXPAND_SZ, value);
        }
        HKEY k = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wide(source).c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
        EXPECT_EQ(RegSaveKeyW(k, wide(hiveFile()).c_str(), nullptr), ERROR_SUCCESS);
        RegCloseKey(k);
        RegDeleteTreeW(HKEY_CURRENT_USER, wide(source).c_str());
        setRegText(HKEY_LOCAL_MACHINE, listKey(), "ProfileImagePath", REG_SZ, folder_);
    }
    ~TestProfile() {
        if (loggedOn_) {
            EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, wide(sid_).c_str()), ERROR_SUCCESS) << sid_;
        }
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, wide(listKey()).c_str());
    }
    TestProfile(const TestProfile&) = delete;
    TestProfile& operator=(const TestProfile&) = delete;

    // The hive shown under HKEY_USERS\<SID>, as for a user who is logged on.
    void logOn() {
        ASSERT_EQ(RegLoadKeyW(HKEY_USERS, wide(sid_).c_str(), wide(hiveFile()).c_str()), ERROR_SUCCESS);
        loggedOn_ = true;
    }
    const std::string& sid() const { return sid_; }
    const std::string& folder() const { return folder_; }
    std::string hiveFile() const { return joinPath({folder_, "NTUSER.DAT"}); }
    std::string listKey() const { return std::string(kTestProfileList) + "\\" + sid_; }

private:
    std::string sid_;
    std::string folder_;
    bool loggedOn_ = false;
};
