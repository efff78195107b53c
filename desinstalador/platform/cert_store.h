// The system's certificate stores: what each certificate says about itself,
// and deleting one by its thumbprint. Only stores kept in the registry are
// reached: the machine's, the run's own user's and a user's hive.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// One certificate as a store holds it.
struct CertificateFacts {
    std::string Thumbprint;  // SHA-1 of the encoding, upper-case hex
    std::string CommonName;  // the subject's CN; empty when it has none
    std::string Subject;     // the subject's name as encoded (compared, never shown)
    std::string Issuer;      // the issuer's name as encoded
    // The subject alternative names of these two types; other types are
    // not kept. IP addresses in text ("127.0.0.1", "::1").
    std::vector<std::string> DnsNames;
    std::vector<std::string> IpAddresses;
    // Its signature checks with its own public key; checked only when asked
    // for (readCertificates), false otherwise.
    bool SelfSigned = false;
    bool IsCa = false;        // basic constraints say it is a CA
    std::string Der;          // the whole encoding

    bool operator==(const CertificateFacts&) const = default;
};

// Where a store is: the machine's, the run's own user's, or one kept in a
// user's hive shown below HKEY_USERS as `hive`.
struct CertStoreRef {
    enum class Owner { Machine, CurrentUser, UserHive };
    Owner owner = Owner::Machine;
    std::string hive;   // for UserHive: the name below HKEY_USERS
    std::string store;  // "Root", "CA", "My"

    bool operator==(const CertStoreRef&) const = default;
};

// Whether a certificate whose subject is its issuer needs its signature
// checked: a check costs a public-key operation, and a store may hold
// hundreds that nothing asks about.
using WantsSelfSignature = std::function<bool(const CertificateFacts&)>;

// Every certificate of the store, read whole before any is looked at. A store
// that does not exist yet holds none. Natively there are no stores: empty.
[[nodiscard]] Result<std::vector<CertificateFacts>> readCertificates(const CertStoreRef& where,
                                                                     const WantsSelfSignature& wanted);

// Deletes the certificate with that thumbprint from the store, then opens the
// store again to see that it is gone: one still there is an error (keyed
// "certificateNotGone"). Already absent counts as deleted.
[[nodiscard]] Status deleteCertificate(const CertStoreRef& where, std::string_view thumbprint);

// Whether `cert`'s signature checks with the public key of `issuer` (both by
// their encodings). Natively there is nothing to check with: never, so that
// nothing counts as issued by what cannot be checked.
bool signedBy(const CertificateFacts& cert, const CertificateFacts& issuer);

// "127.0.0.1" for 4 bytes, "::1" and the like for 16 (groups without leading
// zeros, the longest run of two or more zero groups as "::"); empty for any
// other length.
std::string ipAddressText(std::string_view bytes);
