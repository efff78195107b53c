// The stage of detection for what the local service left in the system's
// trust: its certificates, the browsers' own copies of them, and the
// firewall's rules for the signer's programs.
#pragma once

#include <vector>

#include "candidate.h"
#include "certificates.h"
#include "config.h"
#include "detect/autostart.h"

class Logger;

struct CertificateDetection {
    std::vector<Candidate> candidates;
    StringList warnings;  // kept certificates and the browsers' databases that hold a matched one
};
// `appData` are the searched users' application-data folders (roaming and
// local), where browsers keep their profiles.
CertificateDetection detectCertificates(const Config& cfg, const std::vector<FoundCertificate>& found,
                                        const StringList& appData);

// The certificates of the stores searched (candidates), each kept
// certificate and each browser database holding a matched one (warnings), and
// the firewall's rules whose program starts the signer, by name or inside one
// of `foundFolders` (warnings). The stores are the machine's, the run's own
// user's when `ownUser`, and those read in each `searched` user's hive;
// browser databases are looked for in the same users' application-data
// folders.
std::vector<Candidate> detectServiceTrust(const Config& cfg, bool ownUser, const std::vector<SearchedUser>& searched,
                                          const StringList& foundFolders, Logger& log);
