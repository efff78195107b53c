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
    CertDatabaseScan databases = scanCertDatabases(appData, m.matchedDer);
    for (const std::string& file : databases.holding) {
        d.warnings.push_back("o navegador guarda uma copia de um certificado do servico local em " + file +
                             "; remova-a no proprio navegador (Configuracoes > Privacidade e seguranca > "
                             "Certificados); este programa nao altera esse arquivo");
    }
    for (std::string& w : databases.unread) d.warnings.push_back(std::move(w));
    return d;
}

std::vector<Candidate> detectServiceTrust(const Config& cfg, bool ownUser, const std::vector<SearchedUser>& searched,
                                          const StringList& foundFolders, Logger& log) {
    StringList appData;
    if (ownUser) appData = {getEnv("APPDATA"), getEnv("LOCALAPPDATA")};
    std::vector<FoundCertificate> stores = readOwnCertificateStores(ownUser, selfSignaturesWanted(cfg));
    for (const SearchedUser& user : searched) {
        appData.insert(appData.end(), {user.folders.Roaming, user.folders.Local});
        stores.insert(stores.end(), user.hive.certificates.begin(), user.hive.certificates.end());
    }
    CertificateDetection certs = detectCertificates(cfg, stores, appData);
    // The firewall's rules are the machine's: variables as the machine reads them.
    const CommandContext ctx{cfg.ProgramNames, foundFolders, machineVariable};
    if (const Result<std::vector<TextValue>> rules = machineTextValues(std::string(kFirewallRulesKey))) {
        for (std::string& w : firewallWarnings(*rules, ctx)) certs.warnings.push_back(std::move(w));
    }
    for (const std::string& w : certs.warnings) log.Warn(w);
    return std::move(certs.candidates);
}
