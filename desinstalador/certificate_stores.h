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

// Every certificate of the machine's stores, the run's own user's (when
// ownUser) and each other user's, read through their hive (loaded while it
// is read when the user is not logged on; reg may be null: no other users).
// A store that cannot be read is left out. Self-signatures are checked where
// `wanted` asks.
std::vector<FoundCertificate> readCertificateStores(bool ownUser, const std::vector<UserProfile>& others,
                                                    RegistryBackend* reg, const WantsSelfSignature& wanted);

// Deletes the certificate a candidate names (Location\Store\Thumbprint); a
// user's store through their hive, loaded for it when needed.
[[nodiscard]] Status removeCertificate(const std::string& path, RegistryBackend* reg);
