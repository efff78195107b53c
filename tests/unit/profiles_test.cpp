// Other users' profiles over the in-memory registry and real temporary
// folders: which profiles, which folders, which keys, and that a hive loaded
// for a scan or a deletion is always unloaded again.
#include "profiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "detect/detect.h"
#include "logger.h"
#include "mem_registry.h"
#include "base/paths.h"
#include "registry_scan.h"
#include "support.h"
#include "unix_side.h"

namespace {

const std::string kList = std::string(kProfileList);
const std::string kShell = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const std::string kMaria = "S-1-5-21-11-22-33-1001";
const std::string kJoao = "S-1-5-21-11-22-33-1002";

void addProfile(MemRegistry& reg, const std::string& sid, const std::string& folder) {
    reg.add(Hive::LocalMachine, kList + "\\" + sid).values["ProfileImagePath"] = folder;
}

std::string ntuser(const std::string& folder) { return joinPath({folder, "NTUSER.DAT"}); }

}  // namespace

TEST(Profiles, ExpandVariables) {
    const auto lookup = [](std::string_view v) -> std::string {
        if (v == "SystemDrive") return "C:";
        if (v == "USERPROFILE") return "C:\\Users\\maria";
        return {};
    };
    const struct {
        std::string in, out;
    } cases[] = {
        {"%SystemDrive%\\Users\\maria", "C:\\Users\\maria"},
        {"%USERPROFILE%\\Desktop", "C:\\Users\\maria\\Desktop"},
        {"%Unknown%\\x", "%Unknown%\\x"},
        {"%Unknown%SystemDrive%", "%UnknownC:"},
        {"100%", "100%"},
        {"%%SystemDrive%", "%C:"},
        {"D:\\Dados", "D:\\Dados"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(expandVariables(c.in, lookup), c.out) << c.in;
}

TEST(Profiles, ListKeepsUserProfilesWhoseFolderExists) {
    TempDir tmp;
    const ScopedEnv root("DESINSTALADOR_TEST_ROOT", tmp.path());
    MemRegistry reg;
    for (const char* name : {"maria", "joao", "own", "service", "bak"}) makeDirs(tmp / name);
    addProfile(reg, kMaria, "%DESINSTALADOR_TEST_ROOT%" + std::string(cleanPath("/")) + "maria");
    addProfile(reg, kJoao, tmp / "joao");
    addProfile(reg, "S-1-5-21-11-22-33-1003", tmp / "gone");  // folder deleted
    addProfile(reg, "S-1-5-21-11-22-33-1001.bak", tmp / "bak");
    reg.add(Hive::LocalMachine, kList + "\\S-1-5-21-11-22-33-1005");  // no ProfileImagePath
    for (const char* service : {"S-1-5-18", "S-1-5-19", "S-1-5-20"}) addProfile(reg, service, tmp / "service");

    EXPECT_EQ(listProfiles(reg), (std::vector<UserProfile>{{kMaria, tmp / "maria"}, {kJoao, tmp / "joao"}}));
    EXPECT_EQ(reg.openKeys, 0);

    MemRegistry empty;
    EXPECT_TRUE(listProfiles(empty).empty());
}

TEST(Profiles, ChooseUsers) {
    const UserProfile own{"S-1-5-21-9-500", "C:\\Users\\admin"};
    const UserProfile maria{kMaria, "C:\\Users\\maria"};
    const UserProfile joao{kJoao, "C:\\Users\\joao"};
    const std::vector<UserProfile> all = {own, maria, joao};
    const struct {
        std::string name, forUser;
        bool allUsers;
        UserScope scope;
    } cases[] = {
        {"the run's own user only", "", false, {true, {}}},
        {"every other user besides the own", "", true, {true, {maria, joao}}},
        {"the invoking user in place of the own", kMaria, false, {false, {maria}}},
        {"SID case ignored", lower(kMaria), false, {false, {maria}}},
        // The account running us is one of the machine's users too.
        {"every user, the own one by its profile", kMaria, true, {false, {own, maria, joao}}},
        {"the same account elevated: no change", lower(own.Sid), false, {true, {}}},
        {"the same account with every user", own.Sid, true, {true, {maria, joao}}},
        {"an unknown SID: the own user", "S-1-5-21-9-404", false, {true, {}}},
    };
    for (const auto& c : cases) EXPECT_EQ(chooseUsers(all, own.Sid, c.forUser, c.allUsers), c.scope) << c.name;
}

TEST(Profiles, ShellFoldersFromTheUsersOwnKey) {
    const TempDir tmp;
    const std::string home = tmp / "maria";
    for (const char* d : {"Roaming2", "Menu", "Moved Desktop"}) makeDirs(joinPath({home, d}));
    const std::string sep = cleanPath("/");
    const UserFolders usual = usualFolders(home);
    EXPECT_EQ(usual.Roaming, joinPath({home, "AppData", "Roaming"}));
    EXPECT_EQ(usual.Local, joinPath({home, "AppData", "Local"}));
    EXPECT_EQ(usual.Programs, joinPath({home, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs"}));
    EXPECT_EQ(usual.Desktop, joinPath({home, "Desktop"}));

    MemRegistry reg;
    reg.add(Hive::Users, "hive");
    EXPECT_EQ(shellFolders(reg, "hive", home), usual) << "no User Shell Folders key";

    MemKey& k = reg.add(Hive::Users, "hive\\" + kShell);
    k.values["AppData"] = "%USERPROFILE%" + sep + "Roaming2";
    k.values["Local AppData"] = "%APPDATA%" + sep + "Local";  // the account running us, not maria
    k.values["Desktop"] = joinPath({home, "Moved Desktop"}) + sep;
    const UserFolders f = shellFolders(reg, "hive", home);
    EXPECT_EQ(f.Roaming, joinPath({home, "Roaming2"}));
    EXPECT_EQ(f.Local, usual.Local);
    EXPECT_EQ(f.Programs, joinPath({home, "Roaming2", "Microsoft", "Windows", "Start Menu", "Programs"}));
    EXPECT_EQ(f.Desktop, joinPath({home, "Moved Desktop"}));
    EXPECT_TRUE(f.Refused.empty());

    k.values["Programs"] = "%userprofile%" + sep + "Menu";
    EXPECT_EQ(shellFolders(reg, "hive", home).Programs, joinPath({home, "Menu"}));
    EXPECT_EQ(reg.openKeys, 0);
}

// The user writes these values and an administrator's run deletes below
// them: only a plain drive path whose final path lies in the profile counts.
TEST(Profiles, ShellFolderOutsideTheProfileIsRefused) {
    const TempDir tmp;
    const std::string home = tmp / "maria";
    const std::string other = tmp / "joao";
    const std::string mariaLike = tmp / "maria2";  // shares the profile's name as a prefix
    for (const std::string& d : {joinPath({home, "Inside"}), joinPath({other, "Desktop"}), mariaLike}) makeDirs(d);
    const bool windows = onWindows();
    const struct {
        std::string value;
        bool used;
    } cases[] = {
        {joinPath({home, "Inside"}), true},
        {"%USERPROFILE%" + cleanPath("/") + "Inside", true},
        {joinPath({other, "Desktop"}), false},
        {mariaLike, false},
        {joinPath({home, "Missing"}), false},
        {home + cleanPath("/") + ".." + cleanPath("/") + "joao", false},
        {windows ? "\\\\?\\" + joinPath({home, "Inside"}) : "//" + joinPath({home, "Inside"}), false},
        {windows ? "\\\\.\\" + joinPath({home, "Inside"}) : "relative/Inside", false},
        {windows ? "\\??\\" + joinPath({home, "Inside"}) : "Inside", false},
        {windows ? "\\\\server\\share\\x" : "//server/share/x", false},
    };
    for (const auto& c : cases) {
        MemRegistry reg;
        reg.add(Hive::Users, "hive\\" + kShell).values["Desktop"] = c.value;
        const UserFolders f = shellFolders(reg, "hive", home);
        if (c.used) {
            EXPECT_EQ(f.Desktop, joinPath({home, "Inside"})) << c.value;
            EXPECT_TRUE(f.Refused.empty()) << c.value;
        } else {
            EXPECT_EQ(f.Desktop, usualFolders(home).Desktop) << c.value;
            EXPECT_EQ(f.Refused, std::vector<std::string>{"Desktop: " + c.value});
        }
    }
    // A link inside the profile to a folder outside it (under Wine the
    // end-to-end test makes one from the Linux side).
    if (!windows) {
        std::filesystem::create_directory_symlink(fsPath(other), fsPath(joinPath({home, "Link"})));
        MemRegistry reg;
        reg.add(Hive::Users, "hive\\" + kShell).values["AppData"] = joinPath({home, "Link"});
        const UserFolders f = shellFolders(reg, "hive", home);
        EXPECT_EQ(f.Roaming, usualFolders(home).Roaming);
        EXPECT_EQ(f.Refused, std::vector<std::string>{"AppData: " + joinPath({home, "Link"})});
    }
}

// The usual folders themselves made links to another user's folders: the
// value refused or missing, the key missing, or no hive at all, the usual
// folder is searched only where it stays inside the profile.
TEST(Profiles, UsualFolderLeadingOutOfTheProfileIsSkipped) {
    const TempDir tmp;
    const std::string home = tmp / "maria";
    const std::string other = tmp / "joao";
    const UserFolders usual = usualFolders(home);
    makeDirs(joinPath({other, "Documents"}));
    makeDirs(joinPath({other, "Desktop"}));
    makeDirs(joinPath({usual.Programs, ".."}));
    const UnixLink desktop(joinPath({other, "Desktop"}), usual.Desktop);
    const UnixLink programs(joinPath({other, "Documents"}), usual.Programs);
    ASSERT_TRUE(desktop.made() && programs.made());
    const std::vector<std::string> skipped = {"Programs: " + usual.Programs, "Desktop: " + usual.Desktop};

    MemRegistry noKey;
    noKey.add(Hive::Users, "hive");
    MemRegistry refused;
    refused.add(Hive::Users, "hive\\" + kShell).values["Desktop"] = joinPath({other, "Desktop"});
    for (const UserFolders& f : {shellFolders(noKey, "hive", home), shellFolders(refused, "hive", home),
                                 usualFoldersWithin(home)}) {
        EXPECT_EQ(f.Desktop, "");
        EXPECT_EQ(f.Programs, "");
        EXPECT_EQ(f.Roaming, usual.Roaming);  // inside the profile
        EXPECT_EQ(f.Local, usual.Local);      // missing: nothing there to list
        EXPECT_EQ(f.Skipped, skipped);
    }
    EXPECT_EQ(shellFolders(refused, "hive", home).Refused,
              std::vector<std::string>{"Desktop: " + joinPath({other, "Desktop"})});
}

TEST(Profiles, UserHiveLoadedOnlyWhileUsedAndUnloadedOnEveryRoad) {
    MemRegistry reg;
    const UserProfile logged{kMaria, cleanPath("/p/maria")};
    const UserProfile away{kJoao, cleanPath("/p/joao")};
    reg.add(Hive::Users, kMaria);
    reg.hiveFile(ntuser(away.Folder)).add("Software\\X");
    const std::string ours = "desinstalador-" + kJoao;

    std::vector<std::string> seen;
    const auto record = [&](const std::string& hive) -> Status {
        seen.push_back(hive);
        EXPECT_EQ(reg.loadedHives(), hive == ours ? std::vector<std::string>{ours} : std::vector<std::string>{});
        return {};
    };
    EXPECT_TRUE(withUserHive(reg, logged, record));
    EXPECT_TRUE(withUserHive(reg, away, record));
    EXPECT_EQ(seen, (std::vector<std::string>{kMaria, ours}));
    EXPECT_EQ(reg.hiveLog, (std::vector<std::string>{"load " + ours + " " + ntuser(away.Folder), "unload " + ours}));

    // A failed use still unloads, and its error is the one reported.
    const Status failed = withUserHive(reg, away, [](const std::string&) -> Status { return fail("falhou"); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "falhou");
    EXPECT_TRUE(reg.loadedHives().empty());

    // A key left open keeps the hive from unloading: both errors are told.
    std::unique_ptr<RegistryKey> leaked;
    const Status both = withUserHive(reg, away, [&](const std::string& hive) -> Status {
        leaked = reg.open(Hive::Users, hive + "\\Software", KeyAccess::Read);
        return fail("falhou");
    });
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error().text(), "falhou; access denied (keys open): " + ours);
    leaked.reset();
    ASSERT_TRUE(reg.unloadHive(ours));

    // A hive that does not load: the use never runs.
    bool ran = false;
    const UserProfile damaged{"S-1-5-21-11-22-33-1009", cleanPath("/p/none")};
    const Status notLoaded = withUserHive(reg, damaged, [&](const std::string&) -> Status {
        ran = true;
        return {};
    });
    ASSERT_FALSE(notLoaded);
    EXPECT_EQ(notLoaded.error().text(), "cannot load: " + ntuser(damaged.Folder));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(reg.loadedHives().empty());
}

// Two more profiles with their folders on disk: maria logged on (her hive
// under HKEY_USERS\<SID>) with her desktop moved, joao not (his NTUSER.DAT
// loaded for the scan only), and one whose hive does not load.
class OtherProfiles : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [name, value] : isolatedRoots(tmp / "own")) env.push_back(std::make_unique<ScopedEnv>(name, *value));
        for (const UserProfile* p : {&maria, &joao, &damaged}) {
            makeDirs(joinPath({p->Folder, "AppData", "Roaming", "Corvimbra Tavrek"}));
            makeDirs(joinPath({p->Folder, "AppData", "Local", "Outro Programa"}));
            makeDirs(joinPath({p->Folder, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                               "Corvimbra Tavrek"}));
            makeDirs(joinPath({p->Folder, "Desktop"}));
            writeText(joinPath({p->Folder, "Desktop", "Corvimbra.lnk"}), "");
        }
        makeDirs(movedDesktop);
        writeText(joinPath({movedDesktop, "Corvimbra Tavrek.lnk"}), "");
        writeText(joinPath({movedDesktop, "Outro.lnk"}), "");

        auto* r = new MemRegistry;
        reg = r;
        scanner = makeRegistryScanner(std::unique_ptr<RegistryBackend>(r));
        for (const UserProfile* p : {&maria, &joao, &damaged}) addProfile(*r, p->Sid, p->Folder);
        MemKey& mariaHive = r->add(Hive::Users, kMaria);
        mariaHive.add("Software\\Corvimbra Tavrek\\Settings");
        mariaHive.add("Software\\Outro");
        mariaHive.add(kShell).values["Desktop"] = movedDesktop;
        MemKey& joaoHive = r->hiveFile(ntuser(joao.Folder));
        joaoHive.add("Software\\WOW6432Node\\Tavrek\\Corvimbra Signer");
        joaoHive.add("Software\\Tavrek\\Outro");
        joaoHive.add("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App").displayName = "Corvimbra Tavrek";
    }

    Config signerConfig() const {
        Config c;
        c.DirPatterns = {"corvimbra tavrek"};
        c.ShortcutPatterns = {"corvimbra"};
        c.StartMenuGroupPatterns = {"corvimbra"};
        c.UserDataRoots = {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA"};
        c.RegistryKeys = {"SOFTWARE\\Corvimbra Tavrek"};
        c.RegistryTavrekSubkeys = {"corvimbra"};
        c.RegistryDisplayNamePatterns = {"corvimbra"};
        return c;
    }

    TempDir tmp;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    UserProfile maria{kMaria, tmp / "maria"};
    UserProfile joao{kJoao, tmp / "joao"};
    UserProfile damaged{"S-1-5-21-11-22-33-1003", tmp / "damaged"};
    std::string movedDesktop = joinPath({maria.Folder, "Moved Desktop"});  // inside her profile, as it must be
    MemRegistry* reg = nullptr;  // owned by the scanner
    std::unique_ptr<RegistryScanner> scanner;
};

TEST_F(OtherProfiles, DetectionCoversEveryProfileAndLoadsHivesOnlyWhileScanning) {
    loggedLines.clear();
    Logger log(std::nullopt, "", recordLine, recordLine);
    const std::vector<UserProfile> profiles = scanner->Profiles();
    EXPECT_EQ(profiles, (std::vector<UserProfile>{maria, joao, damaged}));
    const DetectResult r = Detect(signerConfig(), scanner.get(), log, {true, profiles});

    const auto programs = [](const UserProfile& p) {
        return joinPath({p.Folder, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs"});
    };
    const auto roaming = [](const UserProfile& p) { return joinPath({p.Folder, "AppData", "Roaming"}); };
    const std::string kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    std::vector<Candidate> expected = {
        {CandidateKind::Dir, joinPath({roaming(maria), "Corvimbra Tavrek"}), "instalacao/residuo do Corvimbra", true},
        {CandidateKind::Dir, joinPath({roaming(joao), "Corvimbra Tavrek"}), "instalacao/residuo do Corvimbra", true},
        {CandidateKind::Dir, joinPath({roaming(damaged), "Corvimbra Tavrek"}), "instalacao/residuo do Corvimbra", true},
        {CandidateKind::Dir, joinPath({programs(maria), "Corvimbra Tavrek"}), "grupo Menu Iniciar"},
        {CandidateKind::Dir, joinPath({programs(joao), "Corvimbra Tavrek"}), "grupo Menu Iniciar"},
        {CandidateKind::Dir, joinPath({programs(damaged), "Corvimbra Tavrek"}), "grupo Menu Iniciar"},
        {CandidateKind::File, joinPath({joao.Folder, "Desktop", "Corvimbra.lnk"}), "atalho"},
        {CandidateKind::File, joinPath({damaged.Folder, "Desktop", "Corvimbra.lnk"}), "atalho"},
        {CandidateKind::File, joinPath({movedDesktop, "Corvimbra Tavrek.lnk"}), "atalho"},
        {CandidateKind::Regkey, "HKU\\" + kMaria + "\\Software\\Corvimbra Tavrek", "chave de software"},
        {CandidateKind::Regkey, "HKU\\" + kJoao + "\\" + kUninstall + "\\App", "chave de desinstalacao (Corvimbra Tavrek)"},
        {CandidateKind::Regkey, "HKU\\" + kJoao + "\\Software\\WOW6432Node\\Tavrek\\Corvimbra Signer", "subchave Tavrek"},
    };
    expected = dedupe(expected);  // the order of the report
    EXPECT_EQ(r.candidates, expected);

    EXPECT_EQ(loggedLines.size(), 1u);
    EXPECT_NE(loggedLines.at(0).find("[AVISO] perfil " + damaged.Folder + " (" + damaged.Sid + ")"),
              std::string::npos)
        << loggedLines.at(0);
    const std::string ours = "desinstalador-" + kJoao;
    EXPECT_EQ(reg->hiveLog, (std::vector<std::string>{"load " + ours + " " + ntuser(joao.Folder), "unload " + ours}));
    EXPECT_TRUE(reg->loadedHives().empty());
    EXPECT_EQ(reg->openKeys, 0);
    EXPECT_TRUE(reg->deleted.empty());

    // Without other profiles none of theirs is searched.
    EXPECT_TRUE(Detect(signerConfig(), scanner.get(), log).candidates.empty());
}

// Elevated under another account for maria: her folders and keys, not those
// of the account running us; the machine's stay in view.
TEST_F(OtherProfiles, InvokingUserInPlaceOfTheOwn) {
    const std::string ownAppData = tmp / "own-appdata";
    const std::string ownProfile = tmp / "own-profile";
    const std::string programData = tmp / "programdata";
    for (const std::string& d : {ownAppData, ownProfile, programData}) makeDirs(joinPath({d, "Corvimbra Tavrek"}));
    const ScopedEnv appData("APPDATA", ownAppData);
    const ScopedEnv localAppData("LOCALAPPDATA", ownAppData);
    const ScopedEnv userProfile("USERPROFILE", ownProfile);
    const ScopedEnv programDataVar("PROGRAMDATA", programData);
    makeDirs(joinPath({ownProfile, "Desktop"}));
    writeText(joinPath({ownProfile, "Desktop", "Corvimbra.lnk"}), "");
    reg->add(Hive::CurrentUser, "Software\\Corvimbra Tavrek");
    reg->add(Hive::LocalMachine, "Software\\Corvimbra Tavrek");

    Logger log(std::nullopt, "", recordLine, recordLine);
    const auto paths = [](const std::vector<Candidate>& cs) {
        std::vector<std::string> out;
        for (const Candidate& c : cs) out.push_back(c.Path);
        return out;
    };
    const std::vector<std::string> own = paths(Detect(signerConfig(), scanner.get(), log).candidates);
    EXPECT_EQ(own, (std::vector<std::string>{
                       joinPath({ownAppData, "Corvimbra Tavrek"}),
                       joinPath({programData, "Corvimbra Tavrek"}),
                       joinPath({ownProfile, "Desktop", "Corvimbra.lnk"}),
                       "HKCU\\Software\\Corvimbra Tavrek",
                       "HKLM\\Software\\Corvimbra Tavrek",
                   }));

    const std::string mariaPrograms =
        joinPath({maria.Folder, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs"});
    EXPECT_EQ(paths(Detect(signerConfig(), scanner.get(), log, {false, {maria}}).candidates),
              (std::vector<std::string>{
                  joinPath({maria.Folder, "AppData", "Roaming", "Corvimbra Tavrek"}),
                  joinPath({mariaPrograms, "Corvimbra Tavrek"}),
                  joinPath({programData, "Corvimbra Tavrek"}),
                  joinPath({movedDesktop, "Corvimbra Tavrek.lnk"}),
                  "HKLM\\Software\\Corvimbra Tavrek",
                  "HKU\\" + kMaria + "\\Software\\Corvimbra Tavrek",
              }));
}

TEST_F(OtherProfiles, KeysOfAnUnloadedHiveAreDeletedThroughItAndReachItsFile) {
    const std::string joaoKey = "HKU\\" + kJoao + "\\Software\\WOW6432Node\\Tavrek\\Corvimbra Signer";
    ASSERT_TRUE(scanner->Delete({CandidateKind::Regkey, joaoKey, "subchave Tavrek"}));
    const std::string ours = "desinstalador-" + kJoao;
    EXPECT_EQ(reg->hiveLog, (std::vector<std::string>{"load " + ours + " " + ntuser(joao.Folder), "unload " + ours}));
    EXPECT_EQ(reg->deleted,
              std::vector<std::string>{"HKU\\" + ours + "\\Software\\WOW6432Node\\Tavrek\\Corvimbra Signer"});
    MemKey& file = reg->hiveFile(ntuser(joao.Folder));
    EXPECT_EQ(file.findPath("Software\\WOW6432Node\\Tavrek\\Corvimbra Signer"), nullptr);
    EXPECT_NE(file.findPath("Software\\Tavrek\\Outro"), nullptr);

    // A logged-on user's key goes through HKEY_USERS\<SID>, nothing loaded.
    ASSERT_TRUE(scanner->Delete({CandidateKind::Regkey, "HKU\\" + kMaria + "\\Software\\Corvimbra Tavrek", ""}));
    EXPECT_EQ(reg->find(Hive::Users, kMaria + "\\Software\\Corvimbra Tavrek"), nullptr);
    EXPECT_NE(reg->find(Hive::Users, kMaria + "\\Software\\Outro"), nullptr);
    EXPECT_EQ(reg->hiveLog.size(), 2u);

    // A deletion that fails inside a loaded hive still unloads it.
    file.add("Software\\Corvimbra Tavrek\\Locked").failDelete = true;
    const Status s = scanner->Delete({CandidateKind::Regkey, "HKU\\" + kJoao + "\\Software\\Corvimbra Tavrek", ""});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), "access denied: " + ours + "\\Software\\Corvimbra Tavrek\\Locked");
    EXPECT_TRUE(reg->loadedHives().empty());

    // A hive that does not load: the failure is the candidate's.
    EXPECT_FALSE(scanner->Delete({CandidateKind::Regkey, "HKU\\" + damaged.Sid + "\\Software\\Corvimbra Tavrek", ""}));
    EXPECT_TRUE(reg->loadedHives().empty());
    EXPECT_EQ(reg->openKeys, 0);
}
