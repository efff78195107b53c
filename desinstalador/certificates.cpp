#include "certificates.h"

#include <algorithm>
#include <unordered_set>

#include "base/text.h"

namespace {

bool isOneOf(std::string_view name, const StringList& list) {
    return std::ranges::any_of(list, [&](const std::string& s) { return !s.empty() && equalFold(s, name); });
}

bool isLoopback(std::string_view ip) { return ip == "127.0.0.1" || ip == "::1"; }

std::string named(const FoundCertificate& c) {
    return c.path() + " (CN " + (c.Facts.CommonName.empty() ? "vazio" : c.Facts.CommonName) + ")";
}

// `cert` was issued by `root`: its issuer is the root's subject, its signature
// checks with the root's key (a name is all anyone can copy), and it is not
// the root itself (nor a copy of it in another store). The names first: a
// signature costs a public-key operation.
bool issued(const FoundCertificate& root, const FoundCertificate& cert, const SignatureCheck& signedBy) {
    return cert.Facts.Issuer == root.Facts.Subject && cert.Facts.Thumbprint != root.Facts.Thumbprint &&
           signedBy(cert.Facts, root.Facts);
}

// Whether what one store holds may keep another store's certificate: the
// machine's stores may keep anyone's, a user's only that user's own. A user
// who could sign with the root's key (taken from the signer's files) would
// otherwise keep the machine trusting it by planting a certificate for
// another name in his own store.
bool keepsAgainst(const FoundCertificate& evidence, const FoundCertificate& judged) {
    return evidence.Location == kMachineLocation || evidence.Location == judged.Location;
}

bool isSelfSignedCa(const CertificateFacts& c) { return c.SelfSigned && c.IsCa; }

}  // namespace

std::string FoundCertificate::path() const { return Location + "\\" + Store + "\\" + Facts.Thumbprint; }

StringList certificateNames(const CertificateFacts& c) {
    StringList names = c.DnsNames;
    names.insert(names.end(), c.IpAddresses.begin(), c.IpAddresses.end());
    if (names.empty() && !c.CommonName.empty()) names.push_back(c.CommonName);
    return names;
}

NameFit nameFit(const CertificateFacts& c, const StringList& hosts) {
    // Without alternative names the CN stands for the one DNS name.
    const StringList dns =
        c.DnsNames.empty() && c.IpAddresses.empty() && !c.CommonName.empty() ? StringList{c.CommonName} : c.DnsNames;
    const bool namesHost = std::ranges::any_of(dns, [&](const std::string& n) { return isOneOf(n, hosts); });
    if (!namesHost) return NameFit::Other;
    const bool onlyOurs =
        std::ranges::all_of(dns, [&](const std::string& n) { return isOneOf(n, hosts) || equalFold(n, "localhost"); }) &&
        std::ranges::all_of(c.IpAddresses, isLoopback);
    return onlyOurs ? NameFit::Service : NameFit::HostAmongOthers;
}

bool needsSelfSignature(const CertificateFacts& c, const StringList& hosts, const StringList& rootNames,
                        const StringList& productNames) {
    return nameFit(c, hosts) != NameFit::Other || isOneOf(c.CommonName, rootNames) ||
           containsAnyFold(c.CommonName, productNames);
}

WantsSelfSignature selfSignaturesWanted(const Config& cfg) {
    return [&cfg](const CertificateFacts& c) {
        return needsSelfSignature(c, cfg.CertificateHosts, cfg.CertificateRootNames, cfg.DirPatterns);
    };
}

CertificateMatch matchCertificates(const StringList& hosts, const StringList& rootNames,
                                   const StringList& productNames, const std::vector<FoundCertificate>& found,
                                   const SignatureCheck& signedBy) {
    const std::size_t n = found.size();
    std::vector<NameFit> fits(n);
    for (std::size_t i = 0; i < n; ++i) fits[i] = nameFit(found[i].Facts, hosts);

    CertificateMatch m;
    std::vector<std::string> why(n);  // empty: not matched
    std::unordered_set<std::size_t> warned;
    const auto warn = [&](std::size_t i, const std::string& text) {
        if (warned.insert(i).second) m.warnings.push_back("certificado mantido: " + named(found[i]) + ": " + text);
    };

    // Roots: named outright, or carrying the product's name and issuing only
    // certificates of the service (a root that also vouches for other names
    // is someone's working root: removing it breaks them). A service
    // certificate it truly signed tells what it is wherever it lies (the
    // signer keeps its leaf in the user's store and its root in the
    // machine's); one for another name keeps it only from where it may.
    for (std::size_t r = 0; r < n; ++r) {
        const CertificateFacts& root = found[r].Facts;
        if (!isSelfSignedCa(root)) continue;
        if (isOneOf(root.CommonName, rootNames)) {
            why[r] = "raiz nomeada em certificateRootNames";
            continue;
        }
        if (!containsAnyFold(root.CommonName, productNames)) continue;
        bool forService = false;
        bool forOthers = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (!issued(found[r], found[i], signedBy)) continue;
            if (fits[i] == NameFit::Service) forService = true;
            else if (keepsAgainst(found[i], found[r])) forOthers = true;
        }
        if (forService && forOthers) warn(r, "raiz do servico local que emitiu tambem certificados para outros nomes");
        else if (forService) why[r] = "raiz do servico local";
    }

    // Leaves: the service's names, signed by themselves or by a root above.
    for (std::size_t i = 0; i < n; ++i) {
        if (!why[i].empty()) continue;
        if (fits[i] == NameFit::HostAmongOthers) {
            warn(i, "nomeia o servico local junto de outros nomes (" + join(certificateNames(found[i].Facts), ", ") + ")");
            continue;
        }
        if (fits[i] != NameFit::Service) continue;
        if (found[i].Facts.SelfSigned) {
            why[i] = "autoassinado para o servico local";
            continue;
        }
        // A root in a user's store says nothing of another store's leaf.
        std::vector<std::size_t> issuers;
        for (std::size_t r = 0; r < n; ++r) {
            if (keepsAgainst(found[r], found[i]) && issued(found[r], found[i], signedBy)) issuers.push_back(r);
        }
        const auto matchedIssuer = std::ranges::find_if(issuers, [&](std::size_t r) { return !why[r].empty(); });
        if (matchedIssuer != issuers.end()) {
            const std::string& cn = found[*matchedIssuer].Facts.CommonName;
            why[i] = "emitido para o servico local pela raiz " + cn;
            continue;
        }
        warn(i, "para o servico local, mas emitido por uma raiz que nao e do servico; remova-o a mao se for do Corvimbra Tavrek");
        for (std::size_t r : issuers) {
            warn(r, "emitiu o certificado do servico local " + found[i].path() + "; remova-a a mao se for do Corvimbra Tavrek");
        }
    }

    std::unordered_set<std::string> ders;
    for (std::size_t i = 0; i < n; ++i) {
        if (why[i].empty()) continue;
        const std::string& cn = found[i].Facts.CommonName;
        m.candidates.push_back({CandidateKind::Certificate, found[i].path(), "CN " + (cn.empty() ? "vazio" : cn) + "; " + why[i]});
        if (ders.insert(found[i].Facts.Der).second) m.matchedDer.push_back(found[i].Facts.Der);
    }
    return m;
}

CertificateMatch matchCertificates(const Config& cfg, const std::vector<FoundCertificate>& found) {
    return matchCertificates(cfg.CertificateHosts, cfg.CertificateRootNames, cfg.DirPatterns, found, signedBy);
}
