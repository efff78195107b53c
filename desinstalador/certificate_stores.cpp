#include "certificate_stores.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr std::string_view kCurrentUser = "CurrentUser";

void readPlace(CertStoreRef::Owner owner, const std::string& hive, const std::string& location,
               const WantsSelfSignature& wanted, std::vector<FoundCertificate>& found) {
    for (const char* store : kCertificateStores) {
        const Result<std::vector<CertificateFacts>> certs = readCertificates({owner, hive, store}, wanted);
        if (!certs) continue;
        for (const CertificateFacts& f : *certs) found.push_back({location, store, f});
    }
}

}  // namespace

std::vector<FoundCertificate> readOwnCertificateStores(bool ownUser, const WantsSelfSignature& wanted) {
    std::vector<FoundCertificate> found;
    readPlace(CertStoreRef::Owner::Machine, {}, std::string(kMachineLocation), wanted, found);
    if (ownUser) readPlace(CertStoreRef::Owner::CurrentUser, {}, std::string(kCurrentUser), wanted, found);
    return found;
}

std::vector<FoundCertificate> readHiveCertificateStores(const std::string& hive, const std::string& sid,
                                                        const WantsSelfSignature& wanted) {
    std::vector<FoundCertificate> found;
    readPlace(CertStoreRef::Owner::UserHive, hive, sid, wanted, found);
    return found;
}

Status removeCertificate(const std::string& path, RegistryBackend* reg) {
    const std::size_t first = path.find('\\');
    const std::size_t last = path.rfind('\\');
    const std::string_view storeName = first == std::string::npos || first == last
                                           ? std::string_view()
                                           : std::string_view(path).substr(first + 1, last - first - 1);
    if (std::ranges::find(kCertificateStores, storeName) == std::end(kCertificateStores)) {
        return fail(Error::keyed("badCertificatePath", "caminho de certificado invalido: " + path));
    }
    const std::string location = path.substr(0, first);
    const std::string store(storeName);
    const std::string thumbprint = path.substr(last + 1);
    if (location == kMachineLocation) return deleteCertificate({CertStoreRef::Owner::Machine, {}, store}, thumbprint);
    if (location == kCurrentUser) return deleteCertificate({CertStoreRef::Owner::CurrentUser, {}, store}, thumbprint);
    if (!reg) return fail(Error::keyed("noRegistry", "suporte a registro indisponivel nesta plataforma"));
    return withUserHive(*reg, profileOf(*reg, location), [&](const std::string& hive) {
        return deleteCertificate({CertStoreRef::Owner::UserHive, hive, store}, thumbprint);
    });
}
