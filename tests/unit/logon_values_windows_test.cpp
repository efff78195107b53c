// Logon values in the real registry of the test prefix: every value a test
// writes carries a token of its own run, and the test deletes what is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/paths.h"
#include "detect/autostart.h"
#include "logon_values.h"
#include "platform/system.h"
#include "platform/win.h"
#include "registry_keys_windows.h"
#include "registry_scan.h"
#include "support.h"
#include "user_profiles_windows.h"

namespace {

const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kRunOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const std::string kApproved = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved";

// A value written through one view of the registry (64 or 32 bits).
struct Written {
    HKEY root;
    std::string key;
    std::string name;
    REGSAM view;
};

class LogonValuesWindows : public ::testing::Test {
protected:
    const std::string token = randomHex(10);
    std::unique_ptr<RegistryScanner> scanner = makeRegistryScanner();

    ~LogonValuesWindows() override {
        for (const Written& w : written_) {
            HKEY k = nullptr;
            if (RegOpenKeyExW(w.root, wide(w.key).c_str(), 0, KEY_SET_VALUE | w.view, &k) == ERROR_SUCCESS) {
                RegDeleteValueW(k, wide(w.name).c_str());
                RegCloseKey(k);
            }
        }
    }

    // A REG_SZ or REG_EXPAND_SZ command, or Explorer's REG_BINARY on/off mirror.
    void write(HKEY root, const std::string& key, const std::string& name, DWORD type, const std::string& text,
               REGSAM view = KEY_WOW64_64KEY) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, wide(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &k, nullptr),
                  ERROR_SUCCESS)
            << key;
        written_.push_back({root, key, name, view});
        if (type == REG_BINARY) {
            const BYTE on[12] = {2};
            EXPECT_EQ(RegSetValueExW(k, wide(name).c_str(), 0, REG_BINARY, on, sizeof on), ERROR_SUCCESS);
        } else {
            const std::wstring w = wide(text);
            EXPECT_EQ(RegSetValueExW(k, wide(name).c_str(), 0, type, reinterpret_cast<const BYTE*>(w.c_str()),
                                     static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t))),
                      ERROR_SUCCESS);
        }
        RegCloseKey(k);
    }

    static bool present(HKEY root, const std::string& key, const std::string& name, REGSAM view = KEY_WOW64_64KEY) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(root, wide(key).c_str(), 0, KEY_QUERY_VALUE | view, &k) != ERROR_SUCCESS) return false;
        const bool there = RegQueryValueExW(k, wide(name).c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        RegCloseKey(k);
        return there;
    }

    // The candidates of this run's values only.
    std::vector<Candidate> ours(const std::vector<LogonValue>& values, const CommandContext& ctx) const {
        std::vector<Candidate> found = logonCandidates(values, ctx);
        std::erase_if(found, [&](const Candidate& c) { return c.Path.find(token) == std::string::npos; });
        return found;
    }

private:
    std::vector<Written> written_;
};

std::set<std::string> pathsOf(const std::vector<Candidate>& cs) {
    std::set<std::string> paths;
    for (const Candidate& c : cs) paths.insert(c.Path);
    return paths;
}

}  // namespace

TEST_F(LogonValuesWindows, FoundInEveryViewAndRemovedWithTheirMirrors) {
    ASSERT_TRUE(scanner);
    const std::string signer = "C:\\Program Files\\Corvimbra Tavrek " + token;
    const CommandContext ctx{{"corvimbra-tavrek.exe", "exec_corvimbra.vbs"}, {signer}, {}};
    const std::string user = token + " usuario";
    const std::string machine = token + " maquina";
    const std::string machine32 = token + " maquina 32";
    const std::string once = token + " uma vez";
    write(HKEY_CURRENT_USER, kRun, user, REG_SZ, "\"C:\\Outro\\Corvimbra-Tavrek.exe\" --bandeja");
    write(HKEY_CURRENT_USER, kApproved + "\\Run", user, REG_BINARY, "");
    write(HKEY_LOCAL_MACHINE, kRun, machine, REG_EXPAND_SZ, "\"" + signer + "\\bin\\auxiliar.exe\"");
    write(HKEY_LOCAL_MACHINE, kApproved + "\\Run", machine, REG_BINARY, "");
    // A 32-bit program's value: under WOW6432Node, unseen by the 64-bit view.
    write(HKEY_LOCAL_MACHINE, kRun, machine32, REG_SZ, "wscript.exe //B \"" + signer + "\\inicia.vbs\"", KEY_WOW64_32KEY);
    write(HKEY_LOCAL_MACHINE, kApproved + "\\Run32", machine32, REG_BINARY, "");
    write(HKEY_CURRENT_USER, kRunOnce, once, REG_SZ, "javaw -cp x org.palvorinte.signer.tavrek.desktop.Main");
    // Decoys: a program whose name holds the launcher's, the launcher only as
    // notepad's argument, a sibling folder with "Backup", a value named like
    // the launcher that runs something else; and a mirror of a decoy.
    const std::string decoys[] = {token + " a", token + " b", token + " c", "corvimbra-tavrek.exe " + token};
    write(HKEY_CURRENT_USER, kRun, decoys[0], REG_SZ, "\"C:\\x\\corvimbra-tavrek-atualizador.exe\"");
    write(HKEY_CURRENT_USER, kApproved + "\\Run", decoys[0], REG_BINARY, "");
    write(HKEY_CURRENT_USER, kRun, decoys[1], REG_SZ, "notepad.exe C:\\x\\corvimbra-tavrek.exe");
    write(HKEY_LOCAL_MACHINE, kRun, decoys[2], REG_SZ, "\"" + signer + " Backup\\x.exe\"");
    write(HKEY_LOCAL_MACHINE, kRun, decoys[3], REG_SZ, "notepad.exe");

    RegistryBackend& reg = scanner->Registry();
    std::vector<LogonValue> values = readLogonValues(reg, machineView());
    const std::vector<LogonValue> own = readLogonValues(reg, currentUserView());
    values.insert(values.end(), own.begin(), own.end());
    const std::vector<Candidate> found = ours(values, ctx);
    const std::string wow = "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
    EXPECT_EQ(pathsOf(found), (std::set<std::string>{"HKCU\\" + kRun + "\\" + user, "HKLM\\" + kRun + "\\" + machine,
                                                     "HKLM\\" + wow + "\\" + machine32,
                                                     "HKCU\\" + kRunOnce + "\\" + once}));
    EXPECT_EQ(ours(readLogonValues(reg, machineView()), ctx).size(), 2u);  // the machine's alone

    for (const Candidate& c : found) {
        EXPECT_EQ(c.String().find("regvalue: "), 0u);
        const Status s = scanner->Delete(c);
        EXPECT_TRUE(s) << s.error().text();
    }
    EXPECT_FALSE(present(HKEY_CURRENT_USER, kRun, user));
    EXPECT_FALSE(present(HKEY_CURRENT_USER, kApproved + "\\Run", user));
    EXPECT_FALSE(present(HKEY_LOCAL_MACHINE, kRun, machine));
    EXPECT_FALSE(present(HKEY_LOCAL_MACHINE, kApproved + "\\Run", machine));
    EXPECT_FALSE(present(HKEY_LOCAL_MACHINE, kRun, machine32, KEY_WOW64_32KEY));
    EXPECT_FALSE(present(HKEY_LOCAL_MACHINE, kApproved + "\\Run32", machine32));
    EXPECT_FALSE(present(HKEY_CURRENT_USER, kRunOnce, once));
    EXPECT_TRUE(present(HKEY_CURRENT_USER, kRun, decoys[0]));
    EXPECT_TRUE(present(HKEY_CURRENT_USER, kApproved + "\\Run", decoys[0]));
    EXPECT_TRUE(present(HKEY_CURRENT_USER, kRun, decoys[1]));
    EXPECT_TRUE(present(HKEY_LOCAL_MACHINE, kRun, decoys[2]));
    EXPECT_TRUE(present(HKEY_LOCAL_MACHINE, kRun, decoys[3]));
    // A value already gone is gone: a second removal succeeds.
    for (const Candidate& c : found) EXPECT_TRUE(scanner->Delete(c));
}

// A StartUp shortcut that goes takes Explorer's on/off value of its name
// along, in the hive of its folder; the value of a shortcut that stays, and a
// shortcut of the same name outside StartUp, keep theirs.
TEST_F(LogonValuesWindows, StartUpShortcutsTakeTheirMirror) {
    ASSERT_TRUE(scanner);
    const std::string programs = joinPath({getEnv("APPDATA"), "Microsoft", "Windows", "Start Menu", "Programs"});
    const std::string common = joinPath({getEnv("PROGRAMDATA"), "Microsoft", "Windows", "Start Menu", "Programs"});
    const std::string user = token + " Assinador.lnk";
    const std::string machine = token + " Todos.lnk";
    const std::string kept = token + " Outro.lnk";
    const std::string elsewhere = token + " Menu.lnk";
    for (const std::string& name : {user, kept, elsewhere}) {
        write(HKEY_CURRENT_USER, kApproved + "\\StartupFolder", name, REG_BINARY, "");
    }
    write(HKEY_LOCAL_MACHINE, kApproved + "\\StartupFolder", machine, REG_BINARY, "");
    const std::vector<Candidate> found = {
        {CandidateKind::File, joinPath({programs, "StartUp", user}), "atalho"},
        {CandidateKind::File, joinPath({common, "StartUp", machine}), "atalho para C:\\x\\corvimbra-tavrek.exe"},
        {CandidateKind::File, joinPath({programs, elsewhere}), "atalho"},
    };
    const std::vector<Candidate> mirrors = detectStartupMirrors(&scanner->Registry(), true, {}, found);
    EXPECT_EQ(pathsOf(mirrors), (std::set<std::string>{"HKCU\\" + kApproved + "\\StartupFolder\\" + user,
                                                       "HKLM\\" + kApproved + "\\StartupFolder\\" + machine}));
    for (const Candidate& c : mirrors) {
        const Status s = scanner->Delete(c);
        EXPECT_TRUE(s) << s.error().text();
    }
    EXPECT_FALSE(present(HKEY_CURRENT_USER, kApproved + "\\StartupFolder", user));
    EXPECT_FALSE(present(HKEY_LOCAL_MACHINE, kApproved + "\\StartupFolder", machine));
    EXPECT_TRUE(present(HKEY_CURRENT_USER, kApproved + "\\StartupFolder", kept));
    EXPECT_TRUE(present(HKEY_CURRENT_USER, kApproved + "\\StartupFolder", elsewhere));
}

// Wine does not write a loaded hive back to its file: the user is logged on
// (the hive loaded under the SID) and everything is checked while it is.
TEST_F(LogonValuesWindows, AnotherUsersValuesReadWithTheirOwnProfile) {
    ASSERT_TRUE(scanner);
    TempDir tmp;
    TestProfile profile(freshUserSid(1), tmp / "perfil", {});
    profile.logOn();
    const UserProfile p{profile.sid(), profile.folder()};
    const std::string hiveRun = profile.sid() + "\\" + kRun;
    const std::string name = token + " outro usuario";
    write(HKEY_USERS, hiveRun, name, REG_EXPAND_SZ, "\"%USERPROFILE%\\Assinador\\abre.exe\"");
    write(HKEY_USERS, profile.sid() + "\\" + kApproved + "\\Run", name, REG_BINARY, "");
    write(HKEY_USERS, hiveRun, token + " engodo", REG_EXPAND_SZ, "\"%USERPROFILE%\\Outro\\abre.exe\"");

    // Their %USERPROFILE% is their folder, not the run's.
    CommandContext ctx{{}, {profile.folder() + "\\Assinador"}, [&](std::string_view v) {
                           return v == "USERPROFILE" ? profile.folder() : std::string();
                       }};
    // Logged on: the hive is where the SID names it.
    const std::vector<Candidate> found = ours(readLogonValues(scanner->Registry(), userView(p.Sid, p.Sid)), ctx);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Path, "HKU\\" + profile.sid() + "\\" + kRun + "\\" + name);
    ASSERT_TRUE(scanner->Delete(found[0]));
    EXPECT_FALSE(present(HKEY_USERS, hiveRun, name));
    EXPECT_FALSE(present(HKEY_USERS, profile.sid() + "\\" + kApproved + "\\Run", name));
    EXPECT_TRUE(present(HKEY_USERS, hiveRun, token + " engodo"));
    EXPECT_TRUE(hivesOfOurs().empty());  // nothing of ours left loaded
}

// A value whose name holds a NUL is a name of its own: cut at the NUL it
// names another program's value beside it, which must stay. Windows lists
// such a name whole, and it goes as itself. Wine lists it cut at the NUL and
// finds either value by either name: the key is named as one that could not
// be listed, and nothing of it is a candidate.
TEST_F(LogonValuesWindows, AValueNamedWithANulNeverTakesAnotherValue) {
    ASSERT_TRUE(scanner);
    const std::string other = token + " Corvimbra";
    write(HKEY_CURRENT_USER, kRun, other, REG_SZ, "notepad.exe");
    write(HKEY_CURRENT_USER, kApproved + "\\Run", other, REG_BINARY, "");
    CountedNameValue planted(HKEY_CURRENT_USER, kRun, wide(other) + std::wstring(1, L'\0') + L"x",
                             "\"C:\\x\\corvimbra-tavrek.exe\"");
    ASSERT_TRUE(planted.exists());

    const CommandContext ctx{{"corvimbra-tavrek.exe"}, {}, {}};
    UnlistedKeys unlisted;
    const std::vector<Candidate> found = ours(readLogonValues(scanner->Registry(), currentUserView(), &unlisted), ctx);
    if (found.empty()) {
        EXPECT_EQ(unlisted, (UnlistedKeys{"HKCU\\" + kRun + ": nome de valor com caractere nulo: HKCU\\" + kRun}));
        EXPECT_TRUE(planted.exists());
    } else {
        EXPECT_EQ(pathsOf(found), std::set<std::string>{"HKCU\\" + kRun + "\\" + other + std::string(1, '\0') + "x"});
        for (const Candidate& c : found) {
            const Status s = scanner->Delete(c);
            EXPECT_TRUE(s) << s.error().text();
        }
        EXPECT_FALSE(planted.exists());
    }
    EXPECT_TRUE(present(HKEY_CURRENT_USER, kRun, other));
    EXPECT_TRUE(present(HKEY_CURRENT_USER, kApproved + "\\Run", other));
}
