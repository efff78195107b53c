// The certificate stores a run searches, as the rules see them: the places
// (the machine, the run's own user, each other user through their hive), the
// stores of each, and the deletion of a "certificate" candidate.
#pragma once

#include <string>
#include <vector>

#include "certificates.h"
#include "base/error.h"
#include "platform/registry.h"
#include "profiles.h"

// The stores searched in each place.
inline constexpr const char* kCertificateStores[] = {"Root", "CA", "My"};

// Every certificate of the machine's stores and, when ownUser, the run's own
// user's. A store that cannot be read is left out. Self-signatures are
// checked where `wanted` asks.
std::vector<FoundCertificate> readOwnCertificateStores(bool ownUser, const WantsSelfSignature& wanted);
// Every certificate of a user's stores, through their hive, loaded below
// HKEY_USERS as `hive`; the certificates are placed under the user's SID.
std::vector<FoundCertificate> readHiveCertificateStores(const std::string& hive, const std::string& sid,
                                                        const WantsSelfSignature& wanted);

// Deletes the certificate a candidate names (Location\Store\Thumbprint); a
// user's store through their hive, loaded for it when needed.
[[nodiscard]] Status removeCertificate(const std::string& path, RegistryBackend* reg);
