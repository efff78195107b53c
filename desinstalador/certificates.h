// Which certificates of the machine's stores belong to the signer's local
// service: its own roots, the leaves for its host name, and nothing that
// another name or another organisation also relies on.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "candidate.h"
#include "config.h"
#include "platform/cert_store.h"

// Where the machine's own stores are found.
inline constexpr std::string_view kMachineLocation = "LocalMachine";

// A certificate and the store it was found in.
struct FoundCertificate {
    std::string Location;  // kMachineLocation, "CurrentUser" or a user's SID
    std::string Store;     // "Root", "CA" or "My"
    CertificateFacts Facts;

    // Location\Store\Thumbprint: how candidates and warnings name it.
    std::string path() const;
};

// The names a certificate is valid for: the DNS and IP entries of its
// alternative names, or its CN when it has neither.
StringList certificateNames(const CertificateFacts& c);

// How a certificate's names relate to the service's host names.
enum class NameFit {
    Service,         // every DNS name a host or "localhost", every IP loopback, one name a host
    HostAmongOthers, // names a host beside names of something else
    Other,
};
NameFit nameFit(const CertificateFacts& c, const StringList& hosts);

// The certificates whose self-signature the rule below looks at: those that
// name a host, and the possible roots (a CN among the root names or holding
// a product name). For any other, SelfSigned may stay unchecked.
bool needsSelfSignature(const CertificateFacts& c, const StringList& hosts, const StringList& rootNames,
                        const StringList& productNames);
// The same, as the stores ask it, for the configured hosts, roots and
// product names.
WantsSelfSignature selfSignaturesWanted(const Config& cfg);

struct CertificateMatch {
    std::vector<Candidate> candidates;  // kind "certificate"
    StringList warnings;                // what was kept though it names the service, and why
    StringList matchedDer;              // the encodings of the matched certificates, each once
};

// Whether the first certificate's signature checks with the second's public
// key: signedBy of the stores, or what a test makes of its own certificates.
using SignatureCheck = std::function<bool(const CertificateFacts& cert, const CertificateFacts& issuer)>;

// The rule over every certificate found in every store searched (a root in
// one store and its leaf in another are seen together). Host names and root
// names compare whole, ignoring case; the product's names (lower-case
// patterns) are looked for inside a root's CN. A certificate for another
// name keeps a root only when it lies in the machine's stores or in the
// root's own user's.
CertificateMatch matchCertificates(const StringList& hosts, const StringList& rootNames,
                                   const StringList& productNames, const std::vector<FoundCertificate>& found,
                                   const SignatureCheck& signedBy);
// The same with the configured names and the stores' own signature check.
CertificateMatch matchCertificates(const Config& cfg, const std::vector<FoundCertificate>& found);
