// The stage of detection for what the local service left in the system's
// trust: its certificates, the browsers' own copies of them, and the
// firewall's rules for the signer's programs.
#pragma once

#include <vector>

#include "candidate.h"
#include "certificates.h"
#include "config.h"
#include "platform/registry.h"
#include "profiles.h"

class Logger;

struct CertificateDetection {
    std::vector<Candidate> candidates;
    StringList warnings;  // kept certificates and the browsers' databases that hold a matched one
};
// `appData` are the searched users' application-data folders (roaming and
// local), where browsers keep their profiles.
CertificateDetection detectCertificates(const Config& cfg, const std::vector<FoundCertificate>& found,
                                        const StringList& appData);

// The certificates of the stores searched for `users` (candidates), each kept
// certificate and each browser database holding a matched one (warnings), and
// the firewall's rules that let the signer's programs through, by name or
// inside a folder among `found` (warnings). reg may be null: no other users'
// stores.
std::vector<Candidate> detectServiceTrust(const Config& cfg, const UserScope& users, RegistryBackend* reg,
                                          const std::vector<Candidate>& found, Logger& log);
