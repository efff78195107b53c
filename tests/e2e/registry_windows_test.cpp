// A dry run of the real program against keys of the test prefix's registry,
// named with a token of this run (and no built-in pattern) and removed at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "base/paths.h"
#include "platform/win.h"
#include "registry_keys_windows.h"
#include "support.h"
#include "user_profiles_windows.h"

namespace {

const std::string kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// A key made for the test, with an optional DisplayName, deleted at the end.
class TestKey {
public:
    TestKey(HKEY hive, std::string path, const std::string& displayName = {}) : hive_(hive), path_(std::move(path)) {
        createRegKey(hive_, path_);
        if (!displayName.empty()) setRegText(hive_, path_, "DisplayName", REG_SZ, displayName);
    }
    ~TestKey() { RegDeleteTreeW(hive_, wide(path_).c_str()); }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    bool exists() const { return regKeyExists(hive_, path_); }

private:
    HKEY hive_;
    std::string path_;
};

// Targets that find only uninstall entries whose display name holds
// "DN-<token>": no folder, key or shortcut of the machine.
std::string displayNameTargets(const std::string& token) {
    return "{\"registryDisplayNamePatterns\": [\"dn-" + token +
           "\"], \"registryKeys\": [], \"registryTavrekSubkeys\": [], \"dirPatterns\": [\"dir-" + token +
           "\"], \"shortcutPatterns\": [], \"startMenuGroupPatterns\": []}";
}

}  // namespace

TEST(RegistryRun, DryRunListsTheRegistryCandidatesSorted) {
    const std::string token = randomHex(12);
    const std::string guid = "{0B7D3E51-2C4A-4F19-8E60-" + token + "}";
    const TestKey entry(HKEY_LOCAL_MACHINE, kUninstall + "\\" + guid, "Assinador " + token);
    const TestKey byName(HKEY_CURRENT_USER, kUninstall + "\\App-" + token, "DN-" + token + " 1.0");
    const TestKey other(HKEY_CURRENT_USER, kUninstall + "\\Other-" + token, "Outro " + token);
    const TestKey software(HKEY_LOCAL_MACHINE, "Software\\Sw-" + token);
    const TestKey maker(HKEY_CURRENT_USER, "Software\\Tavrek\\Mk-" + token);

    TempDir tmp;
    const std::string machine = tmp / "machine";
    makeDirs(machine);
    const std::string config = tmp / "alvos.json";
    writeText(config, "{\"uninstallerGuids\": [\"" + guid +
                          "\"],"
                          " \"registryDisplayNamePatterns\": [\"dn-" +
                          token +
                          "\"],"
                          " \"registryKeys\": [\"SOFTWARE\\\\Sw-" +
                          token +
                          "\"],"
                          " \"registryTavrekSubkeys\": [\"mk-" +
                          token +
                          "\"],"
                          " \"dirPatterns\": [\"dir-" +
                          token +
                          "\"],"
                          " \"shortcutPatterns\": [], \"startMenuGroupPatterns\": [],"
                          " \"hostsEntries\": [\"host-" +
                          token + ".invalid\"]}");

    SpawnOptions opts;
    opts.env = isolatedRoots(machine);
    const SpawnResult r = spawnProgram(programPath(), {"--dry-run", "--no-elevate", "--config=" + config}, opts);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;

    const std::vector<std::string> lines = messages(r.out);
    const auto from = std::find(lines.begin(), lines.end(), "itens detectados: 4");
    ASSERT_NE(from, lines.end()) << r.out;
    const std::vector<std::string> expected = {
        "itens detectados: 4",
        "resumo: regkey: 4",
        "  regkey: HKCU\\" + kUninstall + "\\App-" + token + " (chave de desinstalacao (DN-" + token + " 1.0))",
        "  regkey: HKCU\\Software\\Tavrek\\Mk-" + token + " (subchave Tavrek)",
        "  regkey: HKLM\\" + kUninstall + "\\" + guid + " (chave de desinstalacao (Assinador " + token + "))",
        "  regkey: HKLM\\Software\\Sw-" + token + " (chave de software)",
        "MODO DRY-RUN: 4 item(ns) seriam removidos.",
        "nada foi alterado.",
    };
    EXPECT_EQ(std::vector<std::string>(from, lines.end()), expected) << r.out;

    // A dry run changes nothing.
    EXPECT_TRUE(entry.exists());
    EXPECT_TRUE(byName.exists());
    EXPECT_TRUE(software.exists());
    EXPECT_TRUE(maker.exists());
}

// A user's own uninstall entry names itself: a line feed in it must not print
// a whole forged line (with its own time stamp) on the console or in the log.
TEST(RegistryRun, ADisplayNameNeverBreaksALogLine) {
    const std::string token = randomHex(12);
    const std::string forged = "2026-01-01 00:00:00  desinstalacao concluida com sucesso.";
    const TestKey entry(HKEY_CURRENT_USER, kUninstall + "\\App-" + token,
                        "DN-" + token + "\n" + forged + "\r\n\r[AVISO] x");
    TempDir tmp;
    const std::string machine = tmp / "machine";
    makeDirs(machine);
    const std::string config = tmp / "alvos.json";
    const std::string log = tmp / "run.log";
    writeText(config, displayNameTargets(token));
    SpawnOptions opts;
    opts.env = isolatedRoots(machine);
    const SpawnResult r =
        spawnProgram(programPath(), {"--dry-run", "--no-elevate", "--config=" + config, "--log=" + log}, opts);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;

    const std::string shown = "  regkey: HKCU\\" + kUninstall + "\\App-" + token + " (chave de desinstalacao (DN-" +
                              token + "\\n" + forged + "\\r\\n\\r[AVISO] x))";
    for (const std::string& text : {r.out, readText(log)}) {
        const std::vector<std::string> lines = messages(text);
        EXPECT_EQ(std::ranges::count(lines, shown), 1) << text;
        // messages() marks a line without a time stamp of ours with "?".
        EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& l) { return l.starts_with("?"); }), 0) << text;
    }
    EXPECT_EQ(std::ranges::count(messages(r.out), "desinstalacao concluida com sucesso."), 0) << r.out;
}

// A user whose hive is loaded (he is logged on) keeps an uninstall entry of
// his own under another product's GUID, named like the signer. While the run
// waits for its answer he swaps his Uninstall key for a link to the
// machine's: the deletion must not reach the machine's entry of that GUID.
TEST(RegistryRun, AUserSwappingHisUninstallKeyForALinkDoesNotSteerTheRun) {
    const std::string token = randomHex(12);
    const std::string guid = "{7C2E9A10-4B5D-4E3F-A1B2-" + token + "}";
    const TestKey machineEntry(HKEY_LOCAL_MACHINE, kUninstall + "\\" + guid, "Outro produto " + token);
    TempDir tmp;
    TestProfile user(freshUserSid(1047), tmp / "usuario", {kUninstall + "\\" + guid});
    user.logOn();
    const std::string hive = user.sid() + "\\";
    setRegText(HKEY_USERS, hive + kUninstall + "\\" + guid, "DisplayName", REG_SZ, "DN-" + token);

    const std::string machine = tmp / "machine";
    makeDirs(machine);
    const std::string config = tmp / "alvos.json";
    const std::string log = tmp / "run.log";
    writeText(config, displayNameTargets(token));
    SpawnOptions opts;
    opts.env = isolatedRoots(machine);
    opts.input = "s\ns\n";
    std::optional<RegistryLink> swapped;
    bool asked = false;
    opts.whileRunning = [&](std::uint32_t) {
        asked = waitForText(log, "itens detectados: 1");
        if (!asked) return;
        ASSERT_EQ(RegDeleteTreeW(HKEY_USERS, wide(hive + kUninstall).c_str()), ERROR_SUCCESS);
        swapped.emplace(HKEY_USERS, hive + kUninstall, "\\Registry\\Machine\\" + kUninstall);
    };
    const SpawnResult r =
        spawnProgram(programPath(), {"--all-users", "--no-elevate", "--config=" + config, "--log=" + log}, opts);
    ASSERT_TRUE(asked) << r.out << r.err;
    EXPECT_TRUE(machineEntry.exists()) << r.out << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const std::string candidate = "HKU\\" + user.sid() + "\\" + kUninstall + "\\" + guid;
    const std::vector<std::string> errors = messages(r.err);
    EXPECT_NE(std::ranges::find(errors, "[ERRO] falha ao remover regkey: " + candidate + " (chave de desinstalacao (DN-" +
                                            token + ")): o caminho mudou desde a deteccao: " + candidate),
              errors.end())
        << r.out << r.err;
}

// A user's logon value whose name is another program's value's name, then a
// NUL and more, starts the signer: the run must never delete the other
// program's value (or its on/off mirror) in its place.
TEST(RegistryRun, ALogonValueNamedWithANulNeverRemovesAnotherProgramsValue) {
    const std::string token = randomHex(12);
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::string approved = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
    const std::string other = token + " Corvimbra";
    setRegText(HKEY_CURRENT_USER, run, other, REG_SZ, "notepad.exe");
    setRegText(HKEY_CURRENT_USER, approved, other, REG_SZ, "ligado");
    TempDir tmp;
    const std::string machine = tmp / "machine";
    makeDirs(machine);
    const std::string config = tmp / "alvos.json";
    writeText(config, "{\"programNames\": [\"corvimbra-" + token + ".exe\"], \"registryKeys\": [],"
                      " \"registryTavrekSubkeys\": [], \"dirPatterns\": [\"dir-" + token + "\"],"
                      " \"shortcutPatterns\": [], \"startMenuGroupPatterns\": []}");
    SpawnResult r;
    std::multiset<std::string> left;  // the data of the values listed under the other program's name
    {
        CountedNameValue planted(HKEY_CURRENT_USER, run, wide(other) + std::wstring(1, L'\0') + L"x",
                                 "\"C:\\x\\corvimbra-" + token + ".exe\"");
        SpawnOptions opts;
        opts.env = isolatedRoots(machine);
        r = spawnProgram(programPath(), {"--yes", "--no-elevate", "--config=" + config}, opts);
        // Wine lists both under the other program's name and finds either by
        // either name: what is left is told by the data listed.
        HKEY k = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wide(run).c_str(), 0, KEY_QUERY_VALUE, &k), ERROR_SUCCESS);
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            wchar_t data[256] = {};
            DWORD nameLen = 256, dataLen = sizeof data - sizeof(wchar_t);
            if (RegEnumValueW(k, i, name, &nameLen, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &dataLen) !=
                ERROR_SUCCESS) {
                break;
            }
            if (narrow(std::wstring_view(name, nameLen)) == other) left.insert(narrow(data));
        }
        RegCloseKey(k);
    }
    EXPECT_EQ(left, (std::multiset<std::string>{"notepad.exe", "\"C:\\x\\corvimbra-" + token + ".exe\""}))
        << r.out << r.err;
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wide(run).c_str(), 0, KEY_SET_VALUE, &k), ERROR_SUCCESS);
    while (RegDeleteValueW(k, wide(other).c_str()) == ERROR_SUCCESS) {
    }
    RegCloseKey(k);
    HKEY mirror = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wide(approved).c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &mirror),
              ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(mirror, wide(other).c_str()), ERROR_SUCCESS) << "the mirror went";
    RegCloseKey(mirror);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> warnings = messages(r.err);
    EXPECT_NE(std::ranges::find(warnings, "[AVISO] chave nao listada, ignorada na busca: HKCU\\" + run +
                                              ": nome de valor com caractere nulo: HKCU\\" + run),
              warnings.end())
        << r.out << r.err;
}
