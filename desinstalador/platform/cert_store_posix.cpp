// Natively there are no certificate stores: nothing is found, a certificate
// candidate (which detection never makes here) cannot go, and no signature
// is checked.
#include "platform/cert_store.h"

Result<std::vector<CertificateFacts>> readCertificates(const CertStoreRef&, const WantsSelfSignature&) { return std::vector<CertificateFacts>{}; }

Status deleteCertificate(const CertStoreRef&, std::string_view) {
    return fail(Error::keyed("noCertificateStores", "repositorios de certificados indisponiveis nesta plataforma"));
}

bool signedBy(const CertificateFacts&, const CertificateFacts&) { return false; }
