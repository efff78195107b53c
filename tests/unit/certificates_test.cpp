#include "certificates.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const StringList kHosts = {"tavrek-signer.local"};
const StringList kProduct = {"corvimbra tavrek", "tavrek-signer"};

struct Cert {
    std::string thumb;
    std::string cn;
    StringList dns;
    StringList ips;
    std::string issuer;  // the issuer's thumbprint; the cert's own for a self-signed one
    bool ca = false;
    std::string store = "Root";
    std::string location = "LocalMachine";
    std::string signer = {};  // the key that signed it, when not its issuer's
};

// Subjects and issuers are told apart by name, as the stores' encodings are:
// each test certificate's subject is "name of <thumb>".
FoundCertificate found(const Cert& c) {
    CertificateFacts f;
    f.Thumbprint = c.thumb;
    f.CommonName = c.cn;
    f.Subject = "name of " + c.thumb;
    f.Issuer = "name of " + c.issuer;
    f.DnsNames = c.dns;
    f.IpAddresses = c.ips;
    f.SelfSigned = c.issuer == c.thumb && (c.signer.empty() || c.signer == c.thumb);
    f.IsCa = c.ca;
    f.Der = "der of " + c.thumb + (c.signer.empty() ? "" : " signed by " + c.signer);
    return {c.location, c.store, f};
}

// The stores' signature check over the table's certificates: signed by the
// issuer's key unless the table names another.
bool signedInTable(const CertificateFacts& cert, const CertificateFacts& issuer) {
    const std::string_view by = " signed by ";
    const std::size_t at = cert.Der.find(by);
    const std::string key = at == std::string::npos ? cert.Issuer.substr(std::string_view("name of ").size())
                                                    : cert.Der.substr(at + by.size());
    return key == issuer.Thumbprint;
}

enum class Fate { Removed, Warned, Untouched };

struct Expect {
    Cert cert;
    Fate fate;
};

// Runs the rule over the certificates and checks each one's fate: a
// candidate, a warning that names it, or nothing at all.
void checkFates(const std::vector<Expect>& table, const StringList& rootNames = {}, const StringList& hosts = kHosts) {
    std::vector<FoundCertificate> all;
    for (const Expect& e : table) all.push_back(found(e.cert));
    const CertificateMatch m = matchCertificates(hosts, rootNames, kProduct, all, signedInTable);
    for (const Expect& e : table) {
        SCOPED_TRACE(e.cert.cn + " " + e.cert.thumb);
        const std::string path = e.cert.location + "\\" + e.cert.store + "\\" + e.cert.thumb;
        const bool removed = std::ranges::any_of(m.candidates, [&](const Candidate& c) { return c.Path == path; });
        const bool warned = std::ranges::any_of(m.warnings, [&](const std::string& w) {
            return w.find(path + " (CN ") != std::string::npos && w.starts_with("certificado mantido: " + path);
        });
        EXPECT_EQ(removed, e.fate == Fate::Removed);
        EXPECT_EQ(warned, e.fate == Fate::Warned);
    }
    for (const Candidate& c : m.candidates) EXPECT_EQ(c.Kind, CandidateKind::Certificate);

    // The stores check a self-signature only where the rule looks at it:
    // left unchecked everywhere else, the outcome is the same.
    for (FoundCertificate& c : all) {
        if (!needsSelfSignature(c.Facts, hosts, rootNames, kProduct)) c.Facts.SelfSigned = false;
    }
    const CertificateMatch unchecked = matchCertificates(hosts, rootNames, kProduct, all, signedInTable);
    EXPECT_EQ(unchecked.warnings, m.warnings);
    ASSERT_EQ(unchecked.candidates.size(), m.candidates.size());
    for (std::size_t i = 0; i < m.candidates.size(); ++i) EXPECT_EQ(unchecked.candidates[i].Path, m.candidates[i].Path);
}

}  // namespace

// What a machine that ran the signer holds, and what looks like it.
TEST(Certificates, TheServiceAndItsLookAlikes) {
    checkFates({
        {{"R1", "Corvimbra Tavrek Local CA", {}, {}, "R1", true}, Fate::Removed},
        {{"L1", "tavrek-signer.local", {"tavrek-signer.local", "localhost"}, {"127.0.0.1"}, "R1", false, "My"},
         Fate::Removed},
        {{"S1", "tavrek-signer.local", {"Tavrek-Signer.LOCAL"}, {"::1"}, "S1", false, "My", "CurrentUser"},
         Fate::Removed},
        {{"S2", "TAVREK-SIGNER.local", {}, {}, "S2"}, Fate::Removed},  // no alternative names: the CN
        {{"D1", "localhost", {"localhost"}, {"127.0.0.1"}, "D1"}, Fate::Untouched},
        {{"D2", "x", {"tavrek-signer.local.example.com"}, {}, "D2"}, Fate::Untouched},
        {{"D3", "x", {"x-tavrek-signer.local"}, {}, "D3"}, Fate::Untouched},
        {{"D4", "*.local", {"*.local"}, {}, "D4"}, Fate::Untouched},
        {{"D5", "tavrek-signer.local", {"outro.example"}, {}, "D5"}, Fate::Untouched},  // the CN does not count
        {{"W1", "tavrek-signer.local", {"tavrek-signer.local", "intranet.example"}, {}, "W1"}, Fate::Warned},
        {{"W2", "tavrek-signer.local", {"tavrek-signer.local"}, {"10.0.0.7"}, "W2"}, Fate::Warned},
        // Another organisation's root for this host: it and its leaf stay.
        {{"O1", "Outra Empresa Root", {}, {}, "O1", true}, Fate::Warned},
        {{"O2", "tavrek-signer.local", {"tavrek-signer.local"}, {}, "O1", false, "My"}, Fate::Warned},
        // The product's name alone does not make a root: it must be a CA
        // that signed itself and issued the service's certificate.
        {{"N1", "Corvimbra Tavrek Outra CA", {}, {}, "N1", true}, Fate::Untouched},
        {{"N2", "Corvimbra Tavrek Local CA", {}, {}, "N2", false}, Fate::Untouched},
        {{"N3", "Corvimbra Tavrek Intermediaria", {}, {}, "N1", true, "CA"}, Fate::Untouched},
    });
}

TEST(Certificates, ARootThatAlsoIssuedOtherNamesIsKeptAndSoIsItsLeaf) {
    checkFates({
        {{"R2", "Corvimbra Tavrek Dev CA", {}, {}, "R2", true}, Fate::Warned},
        {{"L2", "tavrek-signer.local", {"tavrek-signer.local"}, {}, "R2", false, "My"}, Fate::Warned},
        {{"L3", "intranet", {"intranet.example"}, {}, "R2", false, "My"}, Fate::Untouched},
    });
}

// What a user's own store may hold against the machine's service root: a
// copy of its name over another key's signature, or a certificate for
// another name that the root truly signed. Neither keeps a machine
// certificate; the machine's own stores, and a user's for that user's own
// roots, still do.
TEST(Certificates, OnlyTrueSignaturesFromTheirOwnScopeKeepARoot) {
    const std::string user = "CurrentUser";
    const std::string other = "S-1-5-21-1-2-3-1001";
    checkFates({
        {{"R", "Corvimbra Tavrek Local CA", {}, {}, "R", true}, Fate::Removed},
        {{"L", "tavrek-signer.local", {"tavrek-signer.local"}, {}, "R", false, "My"}, Fate::Removed},
        // The root's name over another key: as the root itself, and for another name.
        {{"F1", "Corvimbra Tavrek Local CA", {}, {}, "R", true, "Root", user, "X"}, Fate::Untouched},
        {{"F2", "intranet", {"intranet.example"}, {}, "R", false, "My", user, "X"}, Fate::Untouched},
        {{"F3", "intranet", {"intranet.example"}, {}, "R", false, "My", "LocalMachine", "X"}, Fate::Untouched},
        // Truly signed by the root, for another name, in users' stores.
        {{"U1", "intranet", {"intranet.example"}, {}, "R", false, "My", user}, Fate::Untouched},
        {{"U2", "intranet", {"intranet.example"}, {}, "R", false, "My", other}, Fate::Untouched},
    });
    // The same in the machine's store keeps it, and its leaf.
    checkFates({
        {{"R", "Corvimbra Tavrek Local CA", {}, {}, "R", true}, Fate::Warned},
        {{"L", "tavrek-signer.local", {"tavrek-signer.local"}, {}, "R", false, "My"}, Fate::Warned},
        {{"M", "intranet", {"intranet.example"}, {}, "R", false, "My"}, Fate::Untouched},
    });
    // A user's copy of the root is kept by that user's certificate for
    // another name; the machine's copy, and another user's, are not.
    checkFates({
        {{"R", "Corvimbra Tavrek Local CA", {}, {}, "R", true}, Fate::Removed},
        {{"R", "Corvimbra Tavrek Local CA", {}, {}, "R", true, "Root", user}, Fate::Warned},
        {{"R", "Corvimbra Tavrek Local CA", {}, {}, "R", true, "Root", other}, Fate::Removed},
        {{"L", "tavrek-signer.local", {"tavrek-signer.local"}, {}, "R", false, "My"}, Fate::Removed},
        {{"U", "intranet", {"intranet.example"}, {}, "R", false, "My", user}, Fate::Untouched},
    });
    // A root that only a user holds does not take the machine's leaf with it.
    checkFates({
        {{"R", "Corvimbra Tavrek Local CA", {}, {}, "R", true, "Root", user}, Fate::Removed},
        {{"L", "tavrek-signer.local", {"tavrek-signer.local"}, {}, "R", false, "My"}, Fate::Warned},
    });
}

TEST(Certificates, RootNamesMatchWholeAndOnlySelfSignedCas) {
    const StringList names = {"Minha Raiz", ""};
    checkFates(
        {
            {{"A", "minha raiz", {}, {}, "A", true}, Fate::Removed},
            {{"B", "Minha Raiz 2", {}, {}, "B", true}, Fate::Untouched},
            {{"C", "Minha Raiz", {}, {}, "A", true, "CA"}, Fate::Untouched},  // issued by A: not a root
            {{"D", "", {}, {}, "D", true}, Fate::Untouched},                  // the empty name names nothing
        },
        names);
}

TEST(Certificates, ARootAndItsLeafMeetAcrossStoresAndUsers) {
    checkFates({
        {{"R", "Corvimbra Tavrek Local CA", {}, {}, "R", true, "Root", "S-1-5-21-1-2-3-1001"}, Fate::Removed},
        {{"R", "Corvimbra Tavrek Local CA", {}, {}, "R", true, "Root", "LocalMachine"}, Fate::Removed},
        {{"L", "tavrek-signer.local", {"tavrek-signer.local"}, {}, "R", false, "My", "CurrentUser"}, Fate::Removed},
    });
}

TEST(Certificates, NoHostsMatchNothing) {
    checkFates(
        {
            {{"R", "Corvimbra Tavrek Local CA", {}, {}, "R", true}, Fate::Untouched},
            {{"L", "tavrek-signer.local", {"tavrek-signer.local"}, {}, "R", false, "My"}, Fate::Untouched},
            {{"S", "", {""}, {}, "S"}, Fate::Untouched},
        },
        {}, {""});
}

TEST(Certificates, CandidatesNameTheCertificateAndWhy) {
    const std::vector<FoundCertificate> all = {
        found({"AB12", "Corvimbra Tavrek Local CA", {}, {}, "AB12", true}),
        found({"CD34", "tavrek-signer.local", {"tavrek-signer.local"}, {}, "AB12", false, "My", "CurrentUser"}),
        found({"CD34", "tavrek-signer.local", {"tavrek-signer.local"}, {}, "AB12", false, "CA", "CurrentUser"}),
    };
    const CertificateMatch m = matchCertificates(kHosts, {}, kProduct, all, signedInTable);
    ASSERT_EQ(m.candidates.size(), 3u);
    EXPECT_EQ(m.candidates[0].String(),
              "certificate: LocalMachine\\Root\\AB12 (CN Corvimbra Tavrek Local CA; raiz do servico local)");
    EXPECT_EQ(m.candidates[1].String(),
              "certificate: CurrentUser\\My\\CD34 (CN tavrek-signer.local; emitido para o servico local pela raiz "
              "Corvimbra Tavrek Local CA)");
    EXPECT_TRUE(m.warnings.empty());
    // The browsers' databases are searched for each encoding once.
    EXPECT_EQ(m.matchedDer, (StringList{"der of AB12", "der of CD34"}));
}

TEST(Certificates, IpAddressesInText) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {std::string("\x7f\0\0\x01", 4), "127.0.0.1"},
        {std::string(15, '\0') + "\x01", "::1"},
        {std::string(16, '\0'), "::"},
        {std::string("\xfe\x80\0\0\0\0\0\0\0\0\0\0\0\0\0\x01", 16), "fe80::1"},
        {std::string("\x20\x01\x0d\xb8\0\x01\0\0\0\x01\0\0\0\0\0\x01", 16), "2001:db8:1:0:1::1"},
        {std::string("\x20\x01\x0d\xb8\0\0\0\x01\0\x01\0\x01\0\x01\0\x01", 16), "2001:db8:0:1:1:1:1:1"},
        {"\x01\x02\x03", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ipAddressText(c.bytes), c.text) << c.text;
}
