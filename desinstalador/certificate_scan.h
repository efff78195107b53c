// The certificate stage of detection and the removal of a "certificate"
// candidate: the stores it reads, where each user's stores are, and the
// browsers' and firewall's copies that are only named.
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
// A store that cannot be read is left out.
std::vector<FoundCertificate> readCertificateStores(bool ownUser, const std::vector<UserProfile>& others,
                                                    RegistryBackend* reg);

struct CertificateDetection {
    std::vector<Candidate> candidates;
    StringList warnings;  // kept certificates and the browsers' databases that hold a matched one
};
// `appData` are the searched users' application-data folders (roaming and
// local), where browsers keep their profiles.
CertificateDetection detectCertificates(const Config& cfg, const std::vector<FoundCertificate>& found,
                                        const StringList& appData);

class Logger;
// The stage of detection for what the local service left in the system's
// trust: its certificates (candidates), each kept certificate and each
// browser database holding a matched one (warnings), and the firewall's rules
// that let the signer's programs through, by name or inside a folder among
// `found` (warnings).
std::vector<Candidate> detectServiceTrust(const Config& cfg, const UserScope& users,
                                          const std::vector<Candidate>& found, Logger& log);

// Deletes the certificate a candidate names (Location\Store\Thumbprint); a
// user's store through their hive, loaded for it when needed.
[[nodiscard]] Status removeCertificate(const std::string& path, RegistryBackend* reg);
