#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

#include "logon_values.h"
#include "mem_registry.h"
#include "registry_scan.h"
#include "base/text.h"

namespace {

const std::string kGuid = "{7C19E4B2-58AD-4F06-9E3B-21D6A0C4F857}";
const std::string kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string kUninstall32 = "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

Config signerConfig() {
    Config cfg;
    cfg.UninstallerGuids = {kGuid};
    cfg.RegistryDisplayNamePatterns = {"corvimbra", "tavrek-signer"};
    cfg.RegistryKeys = {"SOFTWARE\\Corvimbra Tavrek", "SOFTWARE\\CorvimbraTavrek"};
    cfg.RegistryTavrekSubkeys = {"Corvimbra"};
    return cfg;
}

Candidate regkey(const std::string& path, const std::string& detail) {
    return Candidate{.Kind = CandidateKind::Regkey, .Path = path, .Detail = detail};
}

// The candidates as the report lists them, flags shown when set.
std::vector<std::string> texts(const std::vector<Candidate>& cs) {
    std::vector<std::string> out;
    for (const Candidate& c : cs)
        out.push_back(c.String() + (c.UserData ? " [UserData]" : "") + (c.ProgramFiles ? " [ProgramFiles]" : ""));
    return out;
}

const std::string kBadPath = "caminho de registro invalido (esperado HKLM\\..., HKCU\\... ou HKU\\<SID>\\...): ";

}  // namespace

TEST(RegistryScan, KeyMatches) {
    Config cfg;
    cfg.UninstallerGuids = {"{0000-other}", kGuid, ""};
    cfg.RegistryDisplayNamePatterns = {"", "corvimbra", "tavrek-signer"};
    const struct {
        std::string subKey;
        std::string displayName;
        bool match;
    } cases[] = {
        {kGuid, "", true},
        {lower(kGuid), "", true},
        {kGuid + "_is1", "", true},
        {lower(kGuid) + "_IS1", "", true},
        {"{0000-OTHER}_Is1", "", true},
        {kGuid + "_is2", "", false},
        {kGuid.substr(0, 20), "", false},
        {"x" + kGuid, "", false},
        {"_is1", "", false},  // the empty GUID entry claims nothing
        {"App", "Corvimbra Tavrek Signer", true},
        {"App", "ASSINADOR CORVIMBRA", true},
        {"App", "Assinador Tavrek-Signer 2", true},
        {"App", "Tavrek signer", false},
        {"App", "Outro Programa", false},  // the empty pattern matches nothing
        {"App", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyMatches(cfg, c.subKey, c.displayName), c.match) << c.subKey << " / " << c.displayName;
    }
}

TEST(RegistryScan, ParseRootedPath) {
    const struct {
        std::string in;
        std::optional<Hive> hive;  // none: refused
        std::string below;
    } cases[] = {
        {"HKLM\\Software\\Corvimbra Tavrek", Hive::LocalMachine, "Software\\Corvimbra Tavrek"},
        {"hklm\\Software", Hive::LocalMachine, "Software"},
        {"Hkcu\\Software\\Tavrek\\X", Hive::CurrentUser, "Software\\Tavrek\\X"},
        {"HKU\\S-1-5-21-7-1001\\Software\\X", Hive::Users, "S-1-5-21-7-1001\\Software\\X"},
        {"hku\\S-1-5-18\\Software", Hive::Users, "S-1-5-18\\Software"},
        // A user's hive root, or no SID where it belongs.
        {"HKU\\S-1-5-21-7-1001", std::nullopt, ""},
        {"HKU\\S-1-5-21-7-1001\\\\", std::nullopt, ""},
        {"HKU\\Software\\Corvimbra Tavrek", std::nullopt, ""},
        {"HKU\\\\S-1-5-21-7-1001\\Software", std::nullopt, ""},
        {"HKEY_LOCAL_MACHINE\\Software", std::nullopt, ""},
        {"HKEY_CURRENT_USER\\Software", std::nullopt, ""},
        {"HKLM", std::nullopt, ""},
        {"HKLM/Software", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"\\Software", std::nullopt, ""},
        {"HKLM\\", std::nullopt, ""},
        {"HKCU\\\\", std::nullopt, ""},
        {"HKLM\\\\\\", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const Result<RootedPath> r = parseRootedPath(c.in);
        if (c.hive) {
            ASSERT_TRUE(r) << c.in << ": " << r.error().text();
            EXPECT_EQ(r->hive, *c.hive) << c.in;
            EXPECT_EQ(r->path, c.below) << c.in;
        } else {
            ASSERT_FALSE(r) << c.in;
            EXPECT_EQ(r.error().text(), kBadPath + c.in);
        }
    }
    EXPECT_EQ(rootPrefix(Hive::LocalMachine), "HKLM");
    EXPECT_EQ(rootPrefix(Hive::CurrentUser), "HKCU");
    EXPECT_EQ(rootPrefix(Hive::Users), "HKU");
}

TEST(RegistryScan, SoftwareKeyPath) {
    const struct {
        std::string root, entry, path;
    } cases[] = {
        {"Software", "SOFTWARE\\Corvimbra Tavrek", "Software\\Corvimbra Tavrek"},
        {"Software\\WOW6432Node", "software\\CorvimbraTavrek", "Software\\WOW6432Node\\CorvimbraTavrek"},
        {"Software", "Corvimbra\\Sub", "Software\\Corvimbra\\Sub"},
        {"Software", "SOFTWARE", "Software\\SOFTWARE"},
        {"Software", "SoftwareX\\Y", "Software\\SoftwareX\\Y"},
        {"Software", "SOFTWARE\\\\A\\\\B\\", "Software\\A\\B"},
        // Nothing left: these would name the software root itself.
        {"Software", "SOFTWARE\\", ""},
        {"Software", "Software\\\\\\", ""},
        {"Software", "\\", ""},
        {"Software", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(softwareKeyPath(c.root, c.entry), c.path) << c.entry;
}

TEST(RegistryScan, ScanFindsEveryFormInOrderAndClosesEveryKey) {
    MemRegistry reg;
    reg.add(Hive::LocalMachine, kUninstall + "\\" + kGuid).displayName = "Corvimbra Tavrek";
    reg.add(Hive::LocalMachine, kUninstall + "\\Other").displayName = "Outro Programa";
    reg.add(Hive::CurrentUser, kUninstall + "\\" + lower(kGuid) + "_IS1");  // no DisplayName
    reg.add(Hive::CurrentUser, kUninstall + "\\Empty").displayName = "";
    reg.add(Hive::LocalMachine, kUninstall32 + "\\Zeta").displayName = "Assinador TAVREK-SIGNER";
    // A subkey that does not open for reading values is not found, whatever its name.
    reg.add(Hive::LocalMachine, kUninstall32 + "\\" + kGuid).denied = {KeyAccess::QueryValue};
    // A root that cannot be listed gives nothing.
    reg.add(Hive::CurrentUser, kUninstall32 + "\\" + kGuid);
    reg.add(Hive::CurrentUser, kUninstall32).failListing = true;

    reg.add(Hive::LocalMachine, "Software\\Corvimbra Tavrek\\Sub");
    reg.add(Hive::LocalMachine, "Software\\Tavrek\\Corvimbra Signer");
    reg.add(Hive::LocalMachine, "Software\\Tavrek\\Outro");
    reg.add(Hive::LocalMachine, "Software\\Tavrek\\CORVIMBRA-2");
    reg.add(Hive::LocalMachine, "Software\\WOW6432Node\\CORVIMBRATAVREK");
    reg.add(Hive::CurrentUser, "Software\\corvimbra tavrek");
    reg.add(Hive::CurrentUser, "Software\\Tavrek\\Outro");
    reg.add(Hive::CurrentUser, "Software\\WOW6432Node\\Tavrek\\xcorvimbrax");

    const std::vector<Candidate> expected = {
        regkey("HKLM\\" + kUninstall + "\\" + kGuid, "chave de desinstalacao (Corvimbra Tavrek)"),
        regkey("HKCU\\" + kUninstall + "\\" + lower(kGuid) + "_IS1", "chave de desinstalacao ()"),
        regkey("HKLM\\" + kUninstall32 + "\\Zeta", "chave de desinstalacao (Assinador TAVREK-SIGNER)"),
        regkey("HKLM\\Software\\Corvimbra Tavrek", "chave de software"),
        regkey("HKLM\\Software\\Tavrek\\Corvimbra Signer", "subchave Tavrek"),
        regkey("HKLM\\Software\\Tavrek\\CORVIMBRA-2", "subchave Tavrek"),
        regkey("HKLM\\Software\\WOW6432Node\\CorvimbraTavrek", "chave de software"),
        regkey("HKCU\\Software\\Corvimbra Tavrek", "chave de software"),
        regkey("HKCU\\Software\\WOW6432Node\\Tavrek\\xcorvimbrax", "subchave Tavrek"),
    };
    EXPECT_EQ(texts(scanRegistry(reg, signerConfig(), true)), texts(expected));
    // A run that cleans other users only reads no key of its own account.
    std::vector<Candidate> machineOnly = expected;
    std::erase_if(machineOnly, [](const Candidate& c) { return startsWith(c.Path, "HKCU\\"); });
    EXPECT_EQ(texts(scanRegistry(reg, signerConfig(), false)), texts(machineOnly));
    EXPECT_EQ(reg.openKeys, 0);
    EXPECT_TRUE(reg.deleted.empty());
}

TEST(RegistryScan, ScanSkipsEmptyPatternsAndEntries) {
    MemRegistry reg;
    reg.add(Hive::LocalMachine, kUninstall + "\\_is1").displayName = "Qualquer Programa";
    reg.add(Hive::LocalMachine, "Software\\Tavrek\\Qualquer");
    reg.add(Hive::CurrentUser, "Software\\WOW6432Node\\Outro");
    Config cfg;
    cfg.UninstallerGuids = {""};
    cfg.RegistryDisplayNamePatterns = {""};
    cfg.RegistryTavrekSubkeys = {""};
    // Entries that name no key below the root must never make the root itself a candidate.
    cfg.RegistryKeys = {"", "SOFTWARE\\", "software\\\\", "\\"};
    EXPECT_EQ(texts(scanRegistry(reg, cfg, true)), std::vector<std::string>{});
    EXPECT_EQ(reg.openKeys, 0);
}

TEST(RegistryScan, DeleteKeyRecursive) {
    const std::string a = "Software\\Corvimbra Tavrek";
    const std::string all[] = {"HKLM\\" + a + "\\B\\C", "HKLM\\" + a + "\\B\\D", "HKLM\\" + a + "\\B",
                               "HKLM\\" + a + "\\E", "HKLM\\" + a};
    const struct {
        std::string name;
        std::function<void(MemRegistry&)> setup;
        std::vector<std::string> deleted;
        std::string error;  // empty: success
    } cases[] = {
        {"children before their parent", [](MemRegistry&) {}, {all[0], all[1], all[2], all[3], all[4]}, ""},
        {"first error stops the walk",
         [&](MemRegistry& r) { r.find(Hive::LocalMachine, a + "\\B\\D")->failDelete = true; },
         {all[0]},
         "access denied: " + a + "\\B\\D"},
        {"listing error",
         [&](MemRegistry& r) { r.find(Hive::LocalMachine, a + "\\B")->failListing = true; },
         {},
         "listing failed: B"},
        // A subkey that does not open is still there: a failure with its
        // message, never taken for gone.
        {"unopened subkey",
         [&](MemRegistry& r) { r.find(Hive::LocalMachine, a + "\\B")->denied = {KeyAccess::Enumerate}; },
         {},
         "access denied: " + a + "\\B"},
        // Through a link the walk would delete the keys of its target.
        {"link below",
         [&](MemRegistry& r) { r.find(Hive::LocalMachine, a + "\\B")->link = true; },
         {},
         "chave de registro e um link simbolico, nao removida: HKLM\\" + a + "\\B"},
    };
    for (const auto& c : cases) {
        MemRegistry reg;
        reg.add(Hive::LocalMachine, a + "\\B\\C");
        reg.add(Hive::LocalMachine, a + "\\B\\D");
        reg.add(Hive::LocalMachine, a + "\\E");
        reg.add(Hive::LocalMachine, "Software\\Corvimbra Tavrek 2\\F");
        reg.add(Hive::CurrentUser, a + "\\B");
        c.setup(reg);

        const Status s = deleteKeyRecursive(reg, Hive::LocalMachine, a);
        EXPECT_EQ(s ? "" : s.error().text(), c.error) << c.name;
        EXPECT_EQ(reg.deleted, c.deleted) << c.name;
        EXPECT_EQ(reg.openKeys, 0) << c.name;
        EXPECT_NE(reg.find(Hive::LocalMachine, "Software\\Corvimbra Tavrek 2\\F"), nullptr) << c.name;
        EXPECT_NE(reg.find(Hive::CurrentUser, a + "\\B"), nullptr) << c.name;
    }
}

TEST(RegistryScan, DeleteCandidate) {
    MemRegistry reg;
    reg.add(Hive::LocalMachine, "Software\\Corvimbra Tavrek\\X");
    reg.add(Hive::LocalMachine, "Software\\Target\\Keep");
    reg.add(Hive::CurrentUser, "Software\\Link\\Keep");
    reg.find(Hive::CurrentUser, "Software\\Link")->link = true;

    // Refused without touching anything.
    for (const std::string bad :
         {"HKLM\\", "HKCU\\\\", "HKU\\Software\\Corvimbra Tavrek", "Software\\Corvimbra Tavrek"}) {
        const Status s = deleteRegistryKey(reg, regkey(bad, ""));
        ASSERT_FALSE(s) << bad;
        EXPECT_EQ(s.error().text(), kBadPath + bad);
    }
    EXPECT_TRUE(reg.deleted.empty());

    // A key already gone counts as deleted; one that cannot be read is there.
    EXPECT_TRUE(deleteRegistryKey(reg, regkey("HKLM\\Software\\Gone", "chave de software")));
    EXPECT_TRUE(reg.deleted.empty());
    reg.add(Hive::LocalMachine, "Software\\Unread").denied = {KeyAccess::Read};
    const Status unread = deleteRegistryKey(reg, regkey("HKLM\\Software\\Unread", "chave de software"));
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.error().text(), "access denied: Software\\Unread");
    EXPECT_NE(reg.find(Hive::LocalMachine, "Software\\Unread"), nullptr);

    // A link is refused, and what lies below it stays.
    EXPECT_FALSE(deleteRegistryKey(reg, regkey("HKCU\\Software\\Link", "chave de software")));
    EXPECT_NE(reg.find(Hive::CurrentUser, "Software\\Link\\Keep"), nullptr);

    EXPECT_TRUE(deleteRegistryKey(reg, regkey("hklm\\SOFTWARE\\corvimbra tavrek", "chave de software")));
    EXPECT_EQ(reg.deleted,
              (std::vector<std::string>{"HKLM\\SOFTWARE\\corvimbra tavrek\\X", "HKLM\\SOFTWARE\\corvimbra tavrek"}));
    EXPECT_NE(reg.find(Hive::LocalMachine, "Software\\Target\\Keep"), nullptr);
    EXPECT_EQ(reg.openKeys, 0);
}

// A key on a candidate's way that became a link since detection: the key,
// the logon value and what lies below stay, and the failure names the
// candidate with its own stable code.
TEST(RegistryScan, ALinkOnTheWayFailsTheCandidate) {
    MemRegistry reg;
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    reg.add(Hive::CurrentUser, kUninstall + "\\" + kGuid + "\\Inner");
    reg.add(Hive::CurrentUser, run).values["Assinador"] = "corvimbra-tavrek.exe";
    reg.find(Hive::CurrentUser, "Software\\Microsoft")->link = true;

    const std::string key = "HKCU\\" + kUninstall + "\\" + kGuid;
    const Status s = deleteRegistryKey(reg, regkey(key, "chave de desinstalacao ()"));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), "o caminho mudou desde a deteccao: " + key);
    EXPECT_EQ(s.error().stableCode(), "pathChanged");
    const Status v = deleteLogonValue(reg, {CandidateKind::Regvalue, "HKCU\\" + run + "\\Assinador", ""});
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().stableCode(), "pathChanged");
    EXPECT_TRUE(reg.deleted.empty());
    EXPECT_NE(reg.find(Hive::CurrentUser, kUninstall + "\\" + kGuid + "\\Inner"), nullptr);
    EXPECT_EQ(reg.openKeys, 0);
}
