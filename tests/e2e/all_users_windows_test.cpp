// The real program with --all-users in the Wine prefix, against three more
// users made by the test: maria logged on (her hive under HKEY_USERS\<SID>,
// her desktop moved through her User Shell Folders), joao not logged on (his
// NTUSER.DAT loaded by the program only while it reads or deletes), and one
// whose NTUSER.DAT is damaged. Names carry a token of this run and no
// built-in pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

#include <nlohmann/json.hpp>

#include "installation.h"
#include "base/paths.h"
#include "platform/system.h"
#include "platform/unique.h"
#include "support.h"
#include "unix_side.h"
#include "user_profiles_windows.h"

namespace {

const std::string kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The candidate lines of a run's report ("  kind: path (detail)").
std::vector<std::string> candidateLines(const std::string& out) {
    std::vector<std::string> lines;
    for (const std::string& line : messages(out)) {
        if (startsWith(line, "  ")) lines.push_back(line);
    }
    return lines;
}

class AllUsers : public ::testing::Test {
protected:
    void SetUp() override {
        makeDirs(machine);
        writeText(config, "{\"uninstallerGuids\": [\"" + guid + "\"], \"registryDisplayNamePatterns\": [],"
                          " \"registryKeys\": [\"SOFTWARE\\\\Sw-" + token + "\"],"
                          " \"registryTavrekSubkeys\": [\"mk-" + token + "\"],"
                          " \"dirPatterns\": [\"dir-" + token + "\"],"
                          " \"shortcutPatterns\": [\"lnk-" + token + "\"],"
                          " \"startMenuGroupPatterns\": [\"grp-" + token + "\"],"
                          " \"hostsEntries\": [\"host-" + token + ".invalid\"]}");
        for (TestProfile* p : {&maria, &joao, &damaged}) {
            const std::string f = p->folder();
            makeDirs(joinPath({f, "AppData", "Roaming", "Dir-" + token}));
            makeDirs(joinPath({f, "AppData", "Roaming", "Outro-" + token}));
            makeDirs(joinPath({f, "AppData", "Local", "Dir-" + token + " Cache"}));
            makeDirs(joinPath({programs(*p), "Grp-" + token}));
            makeDirs(joinPath({f, "Desktop"}));
            writeText(joinPath({f, "Desktop", "Lnk-" + token + ".lnk"}), "L");
            writeText(joinPath({f, "Desktop", "Outro.lnk"}), "L");
        }
        makeDirs(movedDesktop);
        writeText(joinPath({movedDesktop, "Lnk-" + token + ".lnk"}), "L");
        writeText(damaged.hiveFile(), "not a hive");
        maria.logOn();
    }

    std::string programs(const TestProfile& p) const {
        return joinPath({p.folder(), "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs"});
    }

    // Every leftover of the three users, in the report's order.
    std::vector<std::string> expectedLines() const {
        std::vector<std::tuple<std::string, std::string, std::string>> found;  // kind, path, detail
        for (const TestProfile* p : {&maria, &joao, &damaged}) {
            const std::string f = p->folder();
            found.emplace_back("dir", joinPath({f, "AppData", "Roaming", "Dir-" + token}), "instalacao/residuo do Corvimbra");
            found.emplace_back("dir", joinPath({f, "AppData", "Local", "Dir-" + token + " Cache"}),
                               "instalacao/residuo do Corvimbra");
            found.emplace_back("dir", joinPath({programs(*p), "Grp-" + token}), "grupo Menu Iniciar");
            if (p != &maria) found.emplace_back("file", joinPath({f, "Desktop", "Lnk-" + token + ".lnk"}), "atalho");
        }
        found.emplace_back("file", joinPath({movedDesktop, "Lnk-" + token + ".lnk"}), "atalho");
        for (const TestProfile* p : {&maria, &joao}) {
            found.emplace_back("regkey", "HKU\\" + p->sid() + "\\" + kUninstall + "\\" + guid,
                               "chave de desinstalacao ()");
            found.emplace_back("regkey", "HKU\\" + p->sid() + "\\Software\\Sw-" + token, "chave de software");
            found.emplace_back("regkey", "HKU\\" + p->sid() + "\\Software\\Tavrek\\Mk-" + token, "subchave Tavrek");
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> lines;
        for (const auto& [kind, path, detail] : found) lines.push_back("  " + kind + ": " + path + " (" + detail + ")");
        return lines;
    }

    // The account running the program has its own folders in `ownAppData`.
    SpawnResult runProgram(std::vector<std::string> args) const {
        args.push_back("--config=" + config);
        args.push_back("--no-elevate");
        SpawnOptions opts;
        opts.env = isolatedRoots(machine);
        opts.env.emplace_back("APPDATA", ownAppData);
        return spawnProgram(programPath(), args, opts);
    }

    const std::string token = itoa(GetTickCount());
    const std::string guid = "{0B7D3E51-2C4A-4F19-8E60-" + token + "}";
    TempDir tmp;
    const std::string machine = tmp / "machine";
    const std::string config = tmp / "alvos.json";
    const std::string ownAppData = tmp / "own-appdata";
    const std::vector<std::string> keys = {
        kUninstall + "\\" + guid, "Software\\Sw-" + token + "\\Inner", "Software\\Tavrek\\Mk-" + token,
        "Software\\Tavrek\\Outro-" + token, "Software\\Outro-" + token};
    TestProfile maria{freshUserSid(1001), tmp / "maria", keys, {{"Desktop", "%USERPROFILE%\\Moved Desktop"}}};
    TestProfile joao{freshUserSid(1002), tmp / "joao", keys};
    TestProfile damaged{freshUserSid(1003), tmp / "damaged", keys};
    const std::string movedDesktop = joinPath({maria.folder(), "Moved Desktop"});
};

}  // namespace

TEST_F(AllUsers, OtherProfilesOnlyWithTheOption) {
    const auto before = snapshot(tmp.path());
    const SpawnResult r = runProgram({"--dry-run"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> lines = messages(r.out);
    EXPECT_NE(std::ranges::find(lines, "itens detectados: 0"), lines.end()) << r.out << r.err;

    const SpawnResult y = runProgram({"--yes", "--remove-userdata"});
    EXPECT_EQ(y.exitCode, 0) << y.out << y.err;
    EXPECT_EQ(snapshot(tmp.path()), before);
    EXPECT_TRUE(regKeyExists(HKEY_USERS, maria.sid() + "\\Software\\Sw-" + token + "\\Inner"));
}

// A program that maria installed for herself names its folder in her own
// uninstall entry: that folder of hers is no candidate (one warning), and the
// same folder of another user still is.
TEST_F(AllUsers, AFolderThatAUsersOwnUninstallEntryNamesIsNoCandidate) {
    const std::string cache = joinPath({maria.folder(), "AppData", "Local", "Dir-" + token + " Cache"});
    const std::string entry = maria.sid() + "\\" + kUninstall + "\\Leitor-" + token;
    setRegText(HKEY_USERS, entry, "DisplayName", REG_SZ, "Leitor");
    setRegText(HKEY_USERS, entry, "InstallLocation", REG_SZ, cache);
    const SpawnResult r = runProgram({"--dry-run", "--all-users"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<std::string> expected = expectedLines();
    ASSERT_EQ(std::erase(expected, "  dir: " + cache + " (instalacao/residuo do Corvimbra)"), 1u);
    EXPECT_EQ(candidateLines(r.out), expected) << r.out << r.err;
    const std::vector<std::string> warnings = messages(r.err);
    EXPECT_EQ(std::ranges::count(warnings, "[AVISO] pasta de outro programa, nao e candidata: " + cache +
                                               " (InstallLocation " + cache + " em HKU\\" + entry + ")"),
              1)
        << r.err;
}

TEST_F(AllUsers, DryRunListsEveryProfileAndRemovalCleansThemAll) {
    const std::string report = tmp / "relatorio.json";
    const SpawnResult dry = runProgram({"--dry-run", "--all-users", "--report=" + report});
    EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
    // The report names every profile it examined and how its hive was read,
    // so that a clean profile is told from one never looked at.
    const nlohmann::json doc = nlohmann::json::parse(readText(report), nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << readText(report);
    std::map<std::string, nlohmann::json> profiles;
    for (const nlohmann::json& p : doc["profiles"]) profiles[p["sid"]] = p;
    EXPECT_EQ(profiles[currentUserSid()]["hive"], "alreadyLoaded") << doc["profiles"].dump(2);
    const std::tuple<const TestProfile*, std::string> states[] = {
        {&maria, "alreadyLoaded"}, {&joao, "loadedByRun"}, {&damaged, "unreadable"}};
    for (const auto& [p, state] : states) {
        const nlohmann::json& seen = profiles[p->sid()];
        EXPECT_EQ(seen["folder"], p->folder()) << seen.dump();
        EXPECT_EQ(seen["hive"], state) << seen.dump();
        EXPECT_EQ(seen.contains("hiveError"), state == "unreadable") << seen.dump();
    }
    EXPECT_NE(dry.err.find(profiles[damaged.sid()].value("hiveError", "?")), std::string::npos) << dry.err;
    EXPECT_EQ(candidateLines(dry.out), expectedLines()) << dry.out << dry.err;
    // One warning, naming the profile whose hive does not load.
    const std::vector<std::string> warnings = messages(dry.err);
    ASSERT_EQ(warnings.size(), 1u) << dry.err;
    EXPECT_TRUE(startsWith(warnings[0], "[AVISO] perfil " + damaged.folder() + " (" + damaged.sid() + "): "))
        << warnings[0];
    EXPECT_TRUE(hivesOfOurs().empty());

    const SpawnResult r = runProgram({"--yes", "--all-users", "--remove-userdata"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> lines = messages(r.out);
    for (const std::string& line : expectedLines()) {
        EXPECT_NE(std::ranges::find(lines, "removido: " + line.substr(2)), lines.end()) << line << "\n" << r.out;
    }
    EXPECT_TRUE(hivesOfOurs().empty());

    for (const TestProfile* p : {&maria, &joao, &damaged}) {
        const std::string f = p->folder();
        EXPECT_FALSE(exists(joinPath({f, "AppData", "Roaming", "Dir-" + token})));
        EXPECT_FALSE(exists(joinPath({f, "AppData", "Local", "Dir-" + token + " Cache"})));
        EXPECT_FALSE(exists(joinPath({programs(*p), "Grp-" + token})));
        EXPECT_TRUE(exists(joinPath({f, "AppData", "Roaming", "Outro-" + token})));
        EXPECT_TRUE(exists(joinPath({f, "Desktop", "Outro.lnk"})));
        EXPECT_TRUE(exists(p->hiveFile()));
    }
    EXPECT_FALSE(exists(joinPath({joao.folder(), "Desktop", "Lnk-" + token + ".lnk"})));
    EXPECT_FALSE(exists(joinPath({movedDesktop, "Lnk-" + token + ".lnk"})));
    // Not maria's desktop any more: left alone.
    EXPECT_TRUE(exists(joinPath({maria.folder(), "Desktop", "Lnk-" + token + ".lnk"})));

    // The logged-on user's hive shows what went and what stayed.
    const std::string hive = maria.sid() + "\\";
    EXPECT_FALSE(regKeyExists(HKEY_USERS, hive + kUninstall + "\\" + guid));
    EXPECT_FALSE(regKeyExists(HKEY_USERS, hive + "Software\\Sw-" + token));
    EXPECT_FALSE(regKeyExists(HKEY_USERS, hive + "Software\\Tavrek\\Mk-" + token));
    EXPECT_TRUE(regKeyExists(HKEY_USERS, hive + "Software\\Tavrek\\Outro-" + token));
    EXPECT_TRUE(regKeyExists(HKEY_USERS, hive + "Software\\Outro-" + token));
}

// The copy that an elevation under another account starts: it cleans the
// invoking user's profile and hive, not those of the account it runs as.
TEST_F(AllUsers, ElevatedCopyCleansTheInvokingUserNotItsOwn) {
    // Without --elevated the argument changes nothing: the account's own
    // leftovers go, the other user's stay.
    const std::string ownDir = joinPath({ownAppData, "Dir-" + token});
    makeDirs(ownDir);
    const SpawnResult plain = runProgram({"--yes", "--remove-userdata", "--for-user=" + joao.sid()});
    EXPECT_EQ(plain.exitCode, 0) << plain.out << plain.err;
    EXPECT_FALSE(exists(ownDir));
    EXPECT_TRUE(exists(joinPath({joao.folder(), "AppData", "Roaming", "Dir-" + token})));

    makeDirs(ownDir);
    createRegKey(HKEY_CURRENT_USER, "Software\\Sw-" + token);
    const ScopeExit dropOwnKey([&] { RegDeleteTreeW(HKEY_CURRENT_USER, wide("Software\\Sw-" + token).c_str()); });
    const auto mariaBefore = snapshot(maria.folder());

    const SpawnResult r = runProgram({"--yes", "--remove-userdata", "--elevated", "--for-user=" + joao.sid()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> lines = messages(r.out);
    for (const std::string& line : expectedLines()) {
        if (line.find(joao.folder()) == std::string::npos && line.find(joao.sid()) == std::string::npos) continue;
        EXPECT_NE(std::ranges::find(lines, "removido: " + line.substr(2)), lines.end()) << line << "\n" << r.out;
    }
    EXPECT_FALSE(exists(joinPath({joao.folder(), "AppData", "Roaming", "Dir-" + token})));
    EXPECT_FALSE(exists(joinPath({joao.folder(), "Desktop", "Lnk-" + token + ".lnk"})));
    EXPECT_TRUE(exists(ownDir));
    EXPECT_TRUE(regKeyExists(HKEY_CURRENT_USER, "Software\\Sw-" + token));
    EXPECT_EQ(snapshot(maria.folder()), mariaBefore);
    EXPECT_TRUE(regKeyExists(HKEY_USERS, maria.sid() + "\\Software\\Sw-" + token));
    EXPECT_TRUE(exists(joinPath({damaged.folder(), "AppData", "Roaming", "Dir-" + token})));
    EXPECT_TRUE(hivesOfOurs().empty());
}

// Each user writes their own User Shell Folders values; a SYSTEM run with
// --all-users must not take one of them as a root outside that user's
// profile. A Program Files folder here holds a folder named like a Start Menu
// group: reached through a bad value it would be an unprotected candidate.
TEST_F(AllUsers, ShellFoldersOutsideTheProfileAreRefused) {
    const std::string pf = tmp / "Program Files";
    const std::string trap = joinPath({pf, "Grp-" + token});
    makeDirs(joinPath({trap, "bin"}));
    const std::string base = tmp / "u";
    const std::string linkOut = joinPath({base + "6", "LinkOut"});
    const std::string good = joinPath({base + "7", "Good Desktop"});
    const std::vector<std::string> values = {
        "\\\\?\\" + pf, pf, "\\\\server\\share\\x", "\\\\.\\" + pf, joinPath({joao.folder(), "Desktop"}), linkOut, good,
    };
    std::vector<std::unique_ptr<TestProfile>> users;
    for (std::size_t i = 0; i < values.size(); ++i) {
        users.push_back(std::make_unique<TestProfile>(freshUserSid(static_cast<int>(2001 + i)), base + itoa(i + 1),
                                                      std::vector<std::string>{},
                                                      std::vector<std::pair<std::string, std::string>>{
                                                          {"Desktop", values[i]}}));
    }
    makeDirs(good);
    writeText(joinPath({good, "Lnk-" + token + ".lnk"}), "L");
    const UnixLink link(pf, linkOut);
    ASSERT_TRUE(link.made());

    const auto runWithPf = [&](std::vector<std::string> args) {
        args.push_back("--config=" + config);
        args.push_back("--no-elevate");
        SpawnOptions opts;
        opts.env = isolatedRoots(machine);
        opts.env.emplace_back("ProgramW6432", pf);  // a 64-bit child's ProgramFiles follows it
        opts.env.emplace_back("ProgramFiles(x86)", pf);
        opts.env.emplace_back("APPDATA", ownAppData);
        return spawnProgram(programPath(), args, opts);
    };

    const SpawnResult dry = runWithPf({"--dry-run", "--all-users"});
    EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
    const std::vector<std::string> lines = candidateLines(dry.out);
    const auto underPf = [&](const std::string& line) { return line.find(pf) != std::string::npos; };
    EXPECT_EQ(std::ranges::count_if(lines, underPf), 0) << dry.out;
    EXPECT_NE(std::ranges::find(lines, "  file: " + joinPath({good, "Lnk-" + token + ".lnk"}) + " (atalho)"),
              lines.end())
        << dry.out;
    const std::vector<std::string> warnings = messages(dry.err);
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        const std::string warning = "[AVISO] perfil " + users[i]->folder() + " (" + users[i]->sid() +
                                    "): pasta de shell ignorada, fora do perfil do usuario (Desktop: " + values[i] +
                                    "); buscando no local usual";
        EXPECT_EQ(std::ranges::count(warnings, warning), 1) << warning << "\n" << dry.err;
    }
    // The damaged hive's warning and one for each refused value, nothing more.
    EXPECT_EQ(warnings.size(), values.size()) << dry.err;

    const SpawnResult r = runWithPf({"--yes", "--all-users", "--remove-userdata"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(exists(joinPath({trap, "bin"}))) << r.out;
    EXPECT_FALSE(exists(joinPath({good, "Lnk-" + token + ".lnk"}))) << r.out;
}
