#include "platform/cert_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "cert_stores_windows.h"
#include "certificate_stores.h"
#include "detect/service_trust.h"
#include "config.h"
#include "platform/registry.h"
#include "user_profiles_windows.h"

namespace {

const CertificateFacts* byThumbprint(const std::vector<CertificateFacts>& list, const std::string& thumbprint) {
    const auto it = std::ranges::find(list, thumbprint, &CertificateFacts::Thumbprint);
    return it == list.end() ? nullptr : &*it;
}

// Where each test certificate goes in one place, and what becomes of it.
enum class Fate { Removed, Warned, Untouched };
struct Planted {
    const char* name;
    const char* store;
    Fate fate;
};
constexpr Planted kWhyTable[] = {
    {"root", "Root", Fate::Removed},
    {"leaf", "My", Fate::Removed},
    {"self-leaf", "My", Fate::Removed},
    {"decoy-localhost", "My", Fate::Untouched},
    {"decoy-suffix", "My", Fate::Untouched},
    {"decoy-beside", "My", Fate::Warned},
    {"decoy-prefix", "My", Fate::Untouched},
    {"decoy-cn", "My", Fate::Untouched},
    {"other-root", "Root", Fate::Warned},
    {"other-leaf", "CA", Fate::Warned},
    // A root of the product's name kept because it also issued another name's.
    {"dev-root", "Root", Fate::Warned},
    {"dev-leaf", "My", Fate::Warned},
    {"dev-intranet", "My", Fate::Untouched},
};

const WantsSelfSignature everyOne = [](const CertificateFacts&) { return true; };

}  // namespace

TEST(CertStoreWindows, WhatACertificateSaysAboutItself) {
    PlantedCertificates planted;
    planted.add({CertStoreRef::Owner::CurrentUser, {}, "My"}, "leaf");
    planted.add({CertStoreRef::Owner::CurrentUser, {}, "My"}, "decoy-cn");
    planted.add({CertStoreRef::Owner::CurrentUser, {}, "Root"}, "root");
    const auto my = readCertificates({CertStoreRef::Owner::CurrentUser, {}, "My"}, everyOne);
    const auto root = readCertificates({CertStoreRef::Owner::CurrentUser, {}, "Root"}, everyOne);
    ASSERT_TRUE(my) << my.error().text();
    ASSERT_TRUE(root) << root.error().text();

    const CertificateFacts* leaf = byThumbprint(*my, testThumbprint("leaf"));
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->CommonName, "tavrek-signer.local");
    EXPECT_EQ(leaf->DnsNames, (std::vector<std::string>{"tavrek-signer.local", "localhost"}));
    EXPECT_EQ(leaf->IpAddresses, std::vector<std::string>{"127.0.0.1"});
    EXPECT_FALSE(leaf->SelfSigned);
    EXPECT_FALSE(leaf->IsCa);
    EXPECT_EQ(leaf->Der, testCertificate("leaf"));

    const CertificateFacts* ca = byThumbprint(*root, testThumbprint("root"));
    ASSERT_NE(ca, nullptr);
    EXPECT_EQ(ca->CommonName, "Corvimbra Tavrek Local CA");
    EXPECT_TRUE(ca->SelfSigned);
    EXPECT_TRUE(ca->IsCa);
    EXPECT_TRUE(ca->DnsNames.empty());
    EXPECT_EQ(leaf->Issuer, ca->Subject);

    const CertificateFacts* cn = byThumbprint(*my, testThumbprint("decoy-cn"));
    ASSERT_NE(cn, nullptr);
    EXPECT_EQ(cn->DnsNames, std::vector<std::string>{"outro.example"});
    // The machine's Root is not mixed into the user's.
    EXPECT_EQ(byThumbprint(*root, testThumbprint("other-root")), nullptr);

    // Not asked for, the signature is not checked.
    const auto unasked =
        readCertificates({CertStoreRef::Owner::CurrentUser, {}, "Root"}, [](const CertificateFacts&) { return false; });
    ASSERT_TRUE(unasked);
    const CertificateFacts* unchecked = byThumbprint(*unasked, testThumbprint("root"));
    ASSERT_NE(unchecked, nullptr);
    EXPECT_FALSE(unchecked->SelfSigned);
}

// The issuer's name is copied at will; only its key makes the signature.
TEST(CertStoreWindows, ASignatureChecksOnlyWithItsIssuersKey) {
    const auto der = [](const char* name) {
        CertificateFacts f;
        f.Der = testCertificate(name);
        return f;
    };
    const struct {
        const char* cert;
        const char* issuer;
        bool signedBy;
    } cases[] = {
        {"leaf", "root", true},
        {"root", "root", true},
        {"root-intranet", "root", true},
        {"forged-intranet", "impostor-root", true},
        {"forged-intranet", "root", false},
        {"impostor-root", "root", false},
        {"leaf", "impostor-root", false},
        {"leaf", "other-root", false},
        {"root", "leaf", false},
    };
    for (const auto& c : cases) EXPECT_EQ(signedBy(der(c.cert), der(c.issuer)), c.signedBy) << c.cert << " " << c.issuer;
    // What is no certificate signs nothing and is signed by nothing.
    const CertificateFacts garbage{.Der = "nao e um certificado"};
    EXPECT_FALSE(signedBy(garbage, der("root")));
    EXPECT_FALSE(signedBy(der("leaf"), garbage));
}

// Every match and every look-alike, planted in the machine's, the run's own
// user's and a logged-on user's stores: found or kept as the rule says,
// then removed, and gone when the store is opened again.
TEST(CertStoreWindows, TheServiceCertificatesGoAndTheLookAlikesStay) {
    const std::unique_ptr<RegistryBackend> reg = openRegistry();
    ASSERT_NE(reg, nullptr);
    TempDir tmp;
    TestProfile user(freshUserSid(1201), tmp / "perfil", {"Software\\Microsoft\\SystemCertificates"});
    user.logOn();
    const struct {
        CertStoreRef::Owner owner;
        std::string hive;
        std::string location;
    } places[] = {
        {CertStoreRef::Owner::Machine, {}, "LocalMachine"},
        {CertStoreRef::Owner::CurrentUser, {}, "CurrentUser"},
        {CertStoreRef::Owner::UserHive, user.sid(), user.sid()},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.location);
        PlantedCertificates planted;
        std::map<std::string, const Planted*> ours;  // by path
        for (const Planted& p : kWhyTable) {
            planted.add({place.owner, place.hive, p.store}, p.name);
            ours[place.location + "\\" + p.store + "\\" + testThumbprint(p.name)] = &p;
        }
        const bool own = place.owner != CertStoreRef::Owner::UserHive;
        const Config cfg = DefaultConfig();
        const WantsSelfSignature wanted = selfSignaturesWanted(cfg);
        std::vector<FoundCertificate> found =
            own ? readOwnCertificateStores(true, wanted) : readHiveCertificateStores(user.sid(), user.sid(), wanted);
        // Only ours: the prefix's stores may hold others.
        std::erase_if(found, [&](const FoundCertificate& c) { return !ours.contains(c.path()); });
        const CertificateDetection d = detectCertificates(DefaultConfig(), found, {});

        for (const auto& [path, p] : ours) {
            SCOPED_TRACE(p->name);
            const bool candidate = std::ranges::any_of(d.candidates, [&](const Candidate& c) { return c.Path == path; });
            const bool warned = std::ranges::any_of(d.warnings, [&](const std::string& w) { return w.find(path) != std::string::npos; });
            EXPECT_EQ(candidate, p->fate == Fate::Removed);
            EXPECT_EQ(warned && !candidate, p->fate == Fate::Warned);
        }
        for (const Candidate& c : d.candidates) {
            const Status removed = removeCertificate(c.Path, reg.get());
            EXPECT_TRUE(removed) << c.Path << ": " << removed.error().text();
        }
        for (const Planted& p : kWhyTable) {
            EXPECT_EQ(storeHolds({place.owner, place.hive, p.store}, testThumbprint(p.name)), p.fate != Fate::Removed)
                << p.name;
        }
    }
}

TEST(CertStoreWindows, DeletingWhatIsNotThereAndWhatIsNoCertificate) {
    EXPECT_TRUE(deleteCertificate({CertStoreRef::Owner::CurrentUser, {}, "My"}, testThumbprint("root")));
    EXPECT_TRUE(deleteCertificate({CertStoreRef::Owner::CurrentUser, {}, "NaoExiste"}, testThumbprint("root")));
    const Status bad = deleteCertificate({CertStoreRef::Owner::CurrentUser, {}, "My"}, "XYZ");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().stableCode(), "badCertificatePath");
    for (const char* path : {"CurrentUser\\Disallowed\\0011", "CurrentUser", "LocalMachine\\Root"}) {
        const Status refused = removeCertificate(path, nullptr);
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error().stableCode(), "badCertificatePath") << path;
    }
}
