#include "certificate_scan.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "cert_databases.h"
#include "firewall_rules.h"
#include "logger.h"
#include "platform/registry_values.h"
#include "platform/system.h"
#include "base/text.h"

namespace {

constexpr std::string_view kMachine = "LocalMachine";
constexpr std::string_view kCurrentUser = "CurrentUser";

void readPlace(CertStoreRef::Owner owner, const std::string& hive, const std::string& location,
               std::vector<FoundCertificate>& found) {
    for (const char* store : kCertificateStores) {
        const Result<std::vector<CertificateFacts>> certs = readCertificates({owner, hive, store});
        if (!certs) continue;
        for (const CertificateFacts& f : *certs) found.push_back({location, store, f});
    }
}

}  // namespace

std::vector<FoundCertificate> readCertificateStores(bool ownUser, const std::vector<UserProfile>& others,
                                                    RegistryBackend* reg) {
    std::vector<FoundCertificate> found;
    readPlace(CertStoreRef::Owner::Machine, {}, std::string(kMachine), found);
    if (ownUser) readPlace(CertStoreRef::Owner::CurrentUser, {}, std::string(kCurrentUser), found);
    if (!reg) return found;
    for (const UserProfile& p : others) {
        // A hive that cannot be reached is already named by the registry stage.
        (void)withUserHive(*reg, p, [&](const std::string& hive) -> Status {
            readPlace(CertStoreRef::Owner::UserHive, hive, p.Sid, found);
            return {};
        });
    }
    return found;
}

CertificateDetection detectCertificates(const Config& cfg, const std::vector<FoundCertificate>& found,
                                        const StringList& appData) {
    CertificateMatch m = matchCertificates(cfg, found);
    CertificateDetection d{std::move(m.candidates), std::move(m.warnings)};
    if (m.matchedDer.empty()) return d;
    for (const std::string& file : certDatabasesHolding(appData, m.matchedDer)) {
        d.warnings.push_back("o navegador guarda uma copia de um certificado do servico local em " + file +
                             "; remova-a no proprio navegador (Configuracoes > Privacidade e seguranca > Certificados); "
                             "este programa nao altera esse arquivo");
    }
    return d;
}

std::vector<Candidate> detectServiceTrust(const Config& cfg, const UserScope& users,
                                          const std::vector<Candidate>& found, Logger& log) {
    const std::unique_ptr<RegistryBackend> reg = openRegistry();
    StringList appData;
    if (users.own) appData = {getEnv("APPDATA"), getEnv("LOCALAPPDATA")};
    for (const UserProfile& p : users.others) {
        const UserFolders usual = usualFolders(p.Folder);
        appData.insert(appData.end(), {usual.Roaming, usual.Local});
    }
    CertificateDetection certs = detectCertificates(cfg, readCertificateStores(users.own, users.others, reg.get()), appData);
    StringList folders;
    for (const Candidate& c : found) {
        if (c.Kind == CandidateKind::Dir) folders.push_back(c.Path);
    }
    const Result<std::vector<TextValue>> rules = machineTextValues(std::string(kFirewallRulesKey));
    if (rules) {
        for (std::string& w : firewallWarnings(*rules, signerProgramNames(cfg), folders)) certs.warnings.push_back(std::move(w));
    }
    for (const std::string& w : certs.warnings) log.Warn(w);
    return std::move(certs.candidates);
}

Status removeCertificate(const std::string& path, RegistryBackend* reg) {
    const std::size_t first = path.find('\\');
    const std::size_t last = path.rfind('\\');
    const std::string_view storeName =
        first == std::string::npos || first == last ? std::string_view() : std::string_view(path).substr(first + 1, last - first - 1);
    if (std::ranges::find(kCertificateStores, storeName) == std::end(kCertificateStores)) {
        return fail(Error::keyed("badCertificatePath", "caminho de certificado invalido: " + path));
    }
    const std::string location = path.substr(0, first);
    const std::string store = path.substr(first + 1, last - first - 1);
    const std::string thumbprint = path.substr(last + 1);
    if (location == kMachine) return deleteCertificate({CertStoreRef::Owner::Machine, {}, store}, thumbprint);
    if (location == kCurrentUser) return deleteCertificate({CertStoreRef::Owner::CurrentUser, {}, store}, thumbprint);
    if (!reg) return fail(Error::keyed("noRegistry", "suporte a registro indisponivel nesta plataforma"));
    return withUserHive(*reg, profileOf(*reg, location), [&](const std::string& hive) {
        return deleteCertificate({CertStoreRef::Owner::UserHive, hive, store}, thumbprint);
    });
}
