#include "detect/service_trust.h"

#include <utility>

#include "cert_databases.h"
#include "certificate_stores.h"
#include "firewall_rules.h"
#include "logger.h"
#include "platform/registry_values.h"
#include "platform/system.h"

CertificateDetection detectCertificates(const Config& cfg, const std::vector<FoundCertificate>& found,
                                        const StringList& appData) {
    CertificateMatch m = matchCertificates(cfg, found);
    CertificateDetection d{std::move(m.candidates), std::move(m.warnings)};
    if (m.matchedDer.empty()) return d;
    for (const std::string& file : certDatabasesHolding(appData, m.matchedDer)) {
        d.warnings.push_back("o navegador guarda uma copia de um certificado do servico local em " + file +
                             "; remova-a no proprio navegador (Configuracoes > Privacidade e seguranca > "
                             "Certificados); este programa nao altera esse arquivo");
    }
    return d;
}

std::vector<Candidate> detectServiceTrust(const Config& cfg, const UserScope& users, RegistryBackend* reg,
                                          const std::vector<Candidate>& found, Logger& log) {
    StringList appData;
    if (users.own) appData = {getEnv("APPDATA"), getEnv("LOCALAPPDATA")};
    for (const UserProfile& p : users.others) {
        const UserFolders usual = usualFolders(p.Folder);
        appData.insert(appData.end(), {usual.Roaming, usual.Local});
    }
    CertificateDetection certs = detectCertificates(cfg, readCertificateStores(users.own, users.others, reg), appData);
    StringList folders;
    for (const Candidate& c : found) {
        if (c.Kind == CandidateKind::Dir) folders.push_back(c.Path);
    }
    if (const Result<std::vector<TextValue>> rules = machineTextValues(std::string(kFirewallRulesKey))) {
        for (std::string& w : firewallWarnings(*rules, signerProgramNames(cfg), folders)) {
            certs.warnings.push_back(std::move(w));
        }
    }
    for (const std::string& w : certs.warnings) log.Warn(w);
    return std::move(certs.candidates);
}
