// The scanner against the real registry of the test prefix. Every key a test
// makes carries a token of its own run and no built-in pattern, so neither
// other runs of these tests nor runs with the built-in lists see it; it is
// removed at the end. Shared parents (Software\Tavrek, the uninstall roots) stay.
#include <gtest/gtest.h>

#include <winternl.h>

#include <aclapi.h>

#include <algorithm>

#include "platform/win.h"
#include "registry_keys_windows.h"
#include "registry_scan.h"
#include "support.h"
#include "base/text.h"

namespace {

const std::string kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string kUninstall32 = "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

class RegistryFixture : public ::testing::Test {
protected:
    const std::string token = randomHex(12);
    const std::string guid = "{5E1F0C2A-7B3D-4C8E-9A6F-" + token + "}";
    std::unique_ptr<RegistryScanner> scanner = makeRegistryScanner();

    ~RegistryFixture() override {
        for (const auto& [hive, path] : made_) RegDeleteTreeW(hive, wide(path).c_str());
    }

    // Creates the key (and its parents) and removes it with all below it at the end.
    void make(HKEY hive, const std::string& path) {
        createRegKey(hive, path);
        made_.emplace_back(hive, path);
    }

    // Stores exactly `bytes` bytes of `data`, and checks that they were stored so.
    static void setValue(HKEY hive, const std::string& path, DWORD type, const void* data, DWORD bytes) {
        HKEY k = nullptr;
        ASSERT_EQ(RegOpenKeyExW(hive, wide(path).c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(k, L"DisplayName", 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
        DWORD stored = 0;
        EXPECT_EQ(RegQueryValueExW(k, L"DisplayName", nullptr, nullptr, nullptr, &stored), ERROR_SUCCESS);
        EXPECT_EQ(stored, bytes) << path;
        RegCloseKey(k);
    }

    static void setText(HKEY hive, const std::string& path, DWORD type, const std::string& text) {
        const std::wstring w = wide(text);
        setValue(hive, path, type, w.c_str(), static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
    }

    static std::vector<std::string> sorted(const std::vector<Candidate>& cs) {
        std::vector<std::string> out;
        for (const Candidate& c : cs) out.push_back(c.String());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::vector<std::pair<HKEY, std::string>> made_;
};

}  // namespace

TEST_F(RegistryFixture, ScanFindsEveryFormInBothHivesAndViews) {
    ASSERT_NE(scanner, nullptr);
    const std::string app = "App-" + token;
    // The same entry under HKLM and HKCU.
    make(HKEY_LOCAL_MACHINE, kUninstall + "\\" + guid);
    setText(HKEY_LOCAL_MACHINE, kUninstall + "\\" + guid, REG_SZ, "Assinador Jo\xC3\xA3o");
    make(HKEY_CURRENT_USER, kUninstall + "\\" + guid);
    // By GUID_is1 in small letters, without a DisplayName.
    make(HKEY_CURRENT_USER, kUninstall32 + "\\" + lower(guid) + "_is1");
    // By display name, REG_EXPAND_SZ kept as stored.
    make(HKEY_LOCAL_MACHINE, kUninstall32 + "\\" + app);
    setText(HKEY_LOCAL_MACHINE, kUninstall32 + "\\" + app, REG_EXPAND_SZ, "%ProgramFiles%\\DN-" + token);
    // A DisplayName of another type is an empty name; the GUID still matches.
    make(HKEY_LOCAL_MACHINE, kUninstall32 + "\\" + guid + "_IS1");
    const DWORD number = 7;
    setValue(HKEY_LOCAL_MACHINE, kUninstall32 + "\\" + guid + "_IS1", REG_DWORD, &number, sizeof number);
    // Not the signer's.
    make(HKEY_LOCAL_MACHINE, kUninstall + "\\Other-" + token);
    setText(HKEY_LOCAL_MACHINE, kUninstall + "\\Other-" + token, REG_SZ, "Outro " + token);

    // Software keys in both views and hives; the configured case is kept in the path.
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        make(hive, "Software\\SW-" + token);
        createRegKey(hive, "Software\\SW-" + token + "\\Inner");
        make(hive, "Software\\WOW6432Node\\sw-" + token);
    }
    // Subkeys of the maker's key.
    make(HKEY_LOCAL_MACHINE, "Software\\Tavrek\\Signer MK-" + token);
    make(HKEY_LOCAL_MACHINE, "Software\\Tavrek\\Outro-" + token);
    make(HKEY_CURRENT_USER, "Software\\WOW6432Node\\Tavrek\\xmk-" + lower(token) + "x");

    Config cfg;
    cfg.UninstallerGuids = {guid};
    cfg.RegistryDisplayNamePatterns = {"dn-" + lower(token)};
    cfg.RegistryKeys = {"software\\Sw-" + token, "SOFTWARE\\Absent-" + token};
    cfg.RegistryTavrekSubkeys = {"Mk-" + token};

    std::vector<std::string> expected = {
        "regkey: HKCU\\" + kUninstall + "\\" + guid + " (chave de desinstalacao ())",
        "regkey: HKCU\\" + kUninstall32 + "\\" + lower(guid) + "_is1 (chave de desinstalacao ())",
        "regkey: HKCU\\Software\\Sw-" + token + " (chave de software)",
        "regkey: HKCU\\Software\\WOW6432Node\\Sw-" + token + " (chave de software)",
        "regkey: HKCU\\Software\\WOW6432Node\\Tavrek\\xmk-" + lower(token) + "x (subchave Tavrek)",
        "regkey: HKLM\\" + kUninstall + "\\" + guid + " (chave de desinstalacao (Assinador Jo\xC3\xA3o))",
        "regkey: HKLM\\" + kUninstall32 + "\\" + app + " (chave de desinstalacao (%ProgramFiles%\\DN-" + token + "))",
        "regkey: HKLM\\" + kUninstall32 + "\\" + guid + "_IS1 (chave de desinstalacao ())",
        "regkey: HKLM\\Software\\Sw-" + token + " (chave de software)",
        "regkey: HKLM\\Software\\Tavrek\\Signer MK-" + token + " (subchave Tavrek)",
        "regkey: HKLM\\Software\\WOW6432Node\\Sw-" + token + " (chave de software)",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted(scanner->Scan(cfg)), expected);
}

TEST_F(RegistryFixture, DisplayNameWithoutNulOrWithOddSizeIsReadWithinItsBytes) {
    // The system adds the NUL itself when the unit after the counted bytes is
    // one, so the stored texts are followed by a letter that is not counted.
    const std::wstring dn = wide("Dn-" + token);
    const std::wstring noNul = dn + L"Q";
    const std::wstring odd = dn + L"\x5A5A";
    make(HKEY_CURRENT_USER, kUninstall + "\\NoNul-" + token);
    setValue(HKEY_CURRENT_USER, kUninstall + "\\NoNul-" + token, REG_SZ, noNul.c_str(),
             static_cast<DWORD>(dn.size() * sizeof(wchar_t)));
    make(HKEY_CURRENT_USER, kUninstall + "\\Odd-" + token);
    setValue(HKEY_CURRENT_USER, kUninstall + "\\Odd-" + token, REG_EXPAND_SZ, odd.c_str(),
             static_cast<DWORD>(dn.size() * sizeof(wchar_t) + 1));

    Config cfg;
    cfg.RegistryDisplayNamePatterns = {"dn-" + lower(token)};
    EXPECT_EQ(sorted(scanner->Scan(cfg)),
              (std::vector<std::string>{
                  "regkey: HKCU\\" + kUninstall + "\\NoNul-" + token + " (chave de desinstalacao (Dn-" + token + "))",
                  "regkey: HKCU\\" + kUninstall + "\\Odd-" + token + " (chave de desinstalacao (Dn-" + token + "))",
              }));
}

TEST_F(RegistryFixture, DeleteRemovesTheWholeKeyAndNothingBeside) {
    const std::string key = "Software\\Del-" + token;
    make(HKEY_CURRENT_USER, key);
    createRegKey(HKEY_CURRENT_USER, key + "\\A\\B\\C");
    setText(HKEY_CURRENT_USER, key + "\\A\\B\\C", REG_SZ, "deep");
    createRegKey(HKEY_CURRENT_USER, key + "\\D");
    make(HKEY_CURRENT_USER, key + "-sibling");
    createRegKey(HKEY_CURRENT_USER, key + "-sibling\\E");
    make(HKEY_LOCAL_MACHINE, "Software\\WOW6432Node\\Del-" + token);
    createRegKey(HKEY_LOCAL_MACHINE, "Software\\WOW6432Node\\Del-" + token + "\\F");

    ASSERT_TRUE(scanner->Delete({CandidateKind::Regkey, "HKCU\\" + key, "chave de software"}));
    EXPECT_FALSE(regKeyExists(HKEY_CURRENT_USER, key));
    EXPECT_TRUE(regKeyExists(HKEY_CURRENT_USER, key + "-sibling\\E"));
    EXPECT_TRUE(regKeyExists(HKEY_CURRENT_USER, "Software"));

    // Already gone: success.
    EXPECT_TRUE(scanner->Delete({CandidateKind::Regkey, "HKCU\\" + key, "chave de software"}));

    ASSERT_TRUE(scanner->Delete({CandidateKind::Regkey, "hklm\\SOFTWARE\\wow6432node\\DEL-" + token, "chave de software"}));
    EXPECT_FALSE(regKeyExists(HKEY_LOCAL_MACHINE, "Software\\WOW6432Node\\Del-" + token));
    EXPECT_TRUE(regKeyExists(HKEY_LOCAL_MACHINE, "Software\\WOW6432Node"));
}

TEST_F(RegistryFixture, DeleteRefusesBadPathsAndTheHiveItself) {
    make(HKEY_CURRENT_USER, "Software\\Keep-" + token);
    const std::vector<std::string> bad = {"HKLM\\", "HKCU\\\\", "HKU\\.DEFAULT\\Software",
                                          "HKEY_CURRENT_USER\\Software\\Keep-" + token, "HKCU"};
    for (const std::string& path : bad) {
        const Status s = scanner->Delete({CandidateKind::Regkey, path, ""});
        ASSERT_FALSE(s) << path;
        EXPECT_EQ(s.error().text(),
                  "caminho de registro invalido (esperado HKLM\\..., HKCU\\... ou HKU\\<SID>\\...): " + path);
    }
    EXPECT_TRUE(regKeyExists(HKEY_CURRENT_USER, "Software\\Keep-" + token));
}

TEST_F(RegistryFixture, DeleteNeverFollowsARegistryLink) {
    const std::string target = "Software\\Target-" + token;
    make(HKEY_LOCAL_MACHINE, target);
    createRegKey(HKEY_LOCAL_MACHINE, target + "\\Keep");
    const std::string holder = "Software\\Holder-" + token;
    make(HKEY_CURRENT_USER, holder);
    createRegKey(HKEY_CURRENT_USER, holder + "\\Plain");

    const RegistryLink link(HKEY_CURRENT_USER, holder + "\\Link", "\\Registry\\Machine\\" + target);
    const RegistryLink dangling(HKEY_CURRENT_USER, holder + "\\Dangling", "\\Registry\\Machine\\" + target + "-gone");
    // The link is in place: opening through it shows the target's subkey.
    ASSERT_TRUE(regKeyExists(HKEY_CURRENT_USER, holder + "\\Link\\Keep"));

    const std::string refused = "chave de registro e um link simbolico, nao removida: HKCU\\" + holder + "\\";
    for (const std::string& path : {holder, holder + "\\Link", holder + "\\Dangling"}) {
        const Status s = scanner->Delete({CandidateKind::Regkey, "HKCU\\" + path, "chave de software"});
        ASSERT_FALSE(s) << path;
        EXPECT_TRUE(startsWith(s.error().text(), refused)) << s.error().text();
        EXPECT_TRUE(regKeyExists(HKEY_LOCAL_MACHINE, target + "\\Keep")) << path;
    }
    EXPECT_EQ(scanner->Delete({CandidateKind::Regkey, "HKCU\\" + holder + "\\Dangling", ""}).error().text(), refused + "Dangling");
}

namespace {

// A key whose name holds a NUL, which only the native API can make; deleted
// through its own handle at the end.
class NulNamedKey {
public:
    NulNamedKey(HKEY parent, std::wstring name) {
        using CreateKeyFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, ULONG, PUNICODE_STRING, ULONG,
                                             PULONG);
        const auto create = systemFunction<CreateKeyFn>(L"ntdll.dll", "NtCreateKey");
        deleteKey_ = systemFunction<DeleteKeyFn>(L"ntdll.dll", "NtDeleteKey");
        EXPECT_TRUE(create && deleteKey_);
        if (!create || !deleteKey_) return;
        UNICODE_STRING n{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                         static_cast<USHORT>(name.size() * sizeof(wchar_t)), name.data()};
        OBJECT_ATTRIBUTES attr{};
        attr.Length = sizeof attr;
        attr.RootDirectory = parent;
        attr.ObjectName = &n;
        EXPECT_GE(create(&key_, KEY_ALL_ACCESS, &attr, 0, nullptr, 0, nullptr), 0);
    }
    ~NulNamedKey() {
        if (key_) {
            EXPECT_GE(deleteKey_(key_), 0);
            CloseHandle(key_);
        }
    }
    NulNamedKey(const NulNamedKey&) = delete;
    NulNamedKey& operator=(const NulNamedKey&) = delete;

private:
    using DeleteKeyFn = NTSTATUS(NTAPI*)(HANDLE);
    DeleteKeyFn deleteKey_ = nullptr;
    HANDLE key_ = nullptr;
};

// Replaces a key's DACL with: deny Everyone `denied` (when any), allow Everyone the rest.
void denyOnKey(HKEY hive, const std::string& path, DWORD denied) {
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(hive, wide(path).c_str(), 0, WRITE_DAC | KEY_WOW64_64KEY, &k), ERROR_SUCCESS) << path;
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    EXPLICIT_ACCESSW entries[2] = {};
    const auto entry = [&](EXPLICIT_ACCESSW& e, DWORD mask, ACCESS_MODE mode) {
        e.grfAccessPermissions = mask;
        e.grfAccessMode = mode;
        e.grfInheritance = NO_INHERITANCE;
        e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        e.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
        e.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
    };
    ULONG count = 0;
    if (denied) entry(entries[count++], denied, DENY_ACCESS);
    entry(entries[count++], KEY_ALL_ACCESS, GRANT_ACCESS);
    PACL acl = nullptr;
    ASSERT_EQ(SetEntriesInAclW(count, entries, nullptr, &acl), ERROR_SUCCESS);
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
    EXPECT_EQ(RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, &sd), ERROR_SUCCESS);
    LocalFree(acl);
    FreeSid(everyone);
    RegCloseKey(k);
}

}  // namespace

// Only "not found" is gone: a key below the candidate whose name holds a NUL,
// and a key that does not open for reading or refuses its deletion, are
// failures with their message, and the candidate stays.
TEST_F(RegistryFixture, DeleteFailsForWhatItCannotSeeOrTouch) {
    const std::string nul = "Software\\Nul-" + token;
    make(HKEY_CURRENT_USER, nul);
    {
        HKEY parent = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wide(nul).c_str(), 0, KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);
        const NulNamedKey held(parent, std::wstring(L"ab\0cd", 5));
        createRegKey(HKEY_CURRENT_USER, nul + "\\ab");  // what the name cut at its NUL would name
        const Status s = scanner->Delete({CandidateKind::Regkey, "HKCU\\" + nul, "chave de software"});
        RegCloseKey(parent);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().text(), "nome de chave com caractere nulo: HKCU\\" + nul);
        EXPECT_EQ(s.error().stableCode(), "nulInName");
        EXPECT_TRUE(regKeyExists(HKEY_CURRENT_USER, nul + "\\ab"));
    }

    // Wine enforces a DACL that denies reading a key, not one that denies
    // its deletion: only the first can be shown here.
    const struct {
        const char* what;
        DWORD denied;
        const char* call;
    } cases[] = {
        {"unreadable", KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, "RegOpenKeyExW"},
    };
    for (const auto& c : cases) {
        const std::string key = "Software\\Deny-" + std::string(c.what) + "-" + token;
        make(HKEY_CURRENT_USER, key);
        denyOnKey(HKEY_CURRENT_USER, key, c.denied);
        const Status s = scanner->Delete({CandidateKind::Regkey, "HKCU\\" + key, "chave de software"});
        ASSERT_FALSE(s) << c.what;
        EXPECT_TRUE(startsWith(s.error().text(), std::string(c.call) + " HKCU\\" + key)) << s.error().text();
        EXPECT_EQ(s.error().systemCode(), ERROR_ACCESS_DENIED) << c.what;
        denyOnKey(HKEY_CURRENT_USER, key, 0);
        EXPECT_TRUE(regKeyExists(HKEY_CURRENT_USER, key)) << c.what;
    }
}

// A key whose subkeys cannot all be listed is named for the run's warning,
// never taken for a key with nothing below it: the scan would otherwise miss
// a signer's key beside the odd one and say there is nothing to remove.
TEST_F(RegistryFixture, AKeyThatCannotBeListedIsNamed) {
    const std::string key = "Software\\NulList-" + token;
    make(HKEY_CURRENT_USER, key);
    createRegKey(HKEY_CURRENT_USER, key + "\\Corvimbra Plugin");
    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);
    const NulNamedKey held(parent, std::wstring(L"\0", 1));
    RegCloseKey(parent);

    const std::unique_ptr<RegistryBackend> reg = openRegistry();
    const std::string named = "HKCU\\" + key + ": nome de chave com caractere nulo: HKCU\\" + key;
    UnlistedKeys unlisted;
    EXPECT_TRUE(subKeyNames(*reg, Hive::CurrentUser, key, &unlisted).empty());
    EXPECT_TRUE(uninstallSubKeys(*reg, Hive::CurrentUser, key, &unlisted).empty());
    EXPECT_EQ(unlisted, (UnlistedKeys{named, named}));
}

// After detection a user swaps a key on the candidate's way for a link into
// the machine's keys, where another product has an entry of the same name:
// each component is opened without following a link, so the deletion is
// refused and the machine's entry stays; so does a value there.
TEST_F(RegistryFixture, ALinkSwappedInOnTheWayIsRefused) {
    const std::string machine = "Software\\Machine-" + token;
    make(HKEY_LOCAL_MACHINE, machine + "\\" + guid + "\\Inner");
    setRegText(HKEY_LOCAL_MACHINE, machine + "\\" + guid, "Outro", REG_SZ, "outro produto");
    const std::string holder = "Software\\Holder-" + token;
    make(HKEY_CURRENT_USER, holder);
    createRegKey(HKEY_CURRENT_USER, holder + "\\Uninstall\\" + guid);
    const std::string candidate = "HKCU\\" + holder + "\\Uninstall\\" + guid;

    ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, wide(holder + "\\Uninstall").c_str()), ERROR_SUCCESS);
    const RegistryLink swapped(HKEY_CURRENT_USER, holder + "\\Uninstall", "\\Registry\\Machine\\" + machine);
    ASSERT_TRUE(regKeyExists(HKEY_CURRENT_USER, holder + "\\Uninstall\\" + guid + "\\Inner"));

    for (const Candidate& c : {Candidate{CandidateKind::Regkey, candidate, "chave de desinstalacao ()"},
                               Candidate{CandidateKind::Regkey, candidate + "\\Inner", "chave de software"}}) {
        const Status s = scanner->Delete(c);
        ASSERT_FALSE(s) << c.Path;
        EXPECT_EQ(s.error().text(), "o caminho mudou desde a deteccao: " + c.Path);
        EXPECT_EQ(s.error().stableCode(), "pathChanged");
    }
    const Status value = scanner->Registry().deleteValue(Hive::CurrentUser, holder + "\\Uninstall\\" + guid, "Outro");
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().stableCode(), "pathChanged");
    EXPECT_TRUE(regKeyExists(HKEY_LOCAL_MACHINE, machine + "\\" + guid + "\\Inner"));
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(machine + "\\" + guid).c_str(), 0, KEY_QUERY_VALUE, &k),
              ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(k, L"Outro", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    RegCloseKey(k);
}

// A key name holding a NUL is a failure on every road, never the key that its
// name cut at the NUL would name.
TEST_F(RegistryFixture, ACandidateWhoseKeyNameHoldsANulIsRefused) {
    const std::string keep = "Software\\Keep-" + token;
    make(HKEY_CURRENT_USER, keep + "\\Inner");
    setRegText(HKEY_CURRENT_USER, keep + "\\Inner", "Valor", REG_SZ, "x");
    const std::string nul(1, '\0');
    for (const std::string& path : {keep + nul + "x", keep + nul + "x\\Inner", keep + "\\Inner" + nul + "x"}) {
        const Status s = scanner->Delete({CandidateKind::Regkey, "HKCU\\" + path, "chave de software"});
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().stableCode(), "nulInName") << s.error().text();
        const Status v = scanner->Registry().deleteValue(Hive::CurrentUser, path, "Valor");
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error().stableCode(), "nulInName") << v.error().text();
    }
    EXPECT_TRUE(regKeyExists(HKEY_CURRENT_USER, keep + "\\Inner"));
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wide(keep + "\\Inner").c_str(), 0, KEY_QUERY_VALUE, &k), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(k, L"Valor", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    RegCloseKey(k);
}
