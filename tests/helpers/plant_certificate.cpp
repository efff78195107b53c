// plant_certificate LOCATION STORE FILE.der: puts the certificate into the
// store (LOCATION "LocalMachine" or "CurrentUser"), as an installer would, so
// that the demonstration and the end-to-end tests have one to find. Exit 0
// when it is there. Natively there are no stores: exit 1.
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>

#include "platform/files.h"
#include "platform/win.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const Result<std::string> der = readFile(argv[3]);
    if (!der) return 1;
    const DWORD location =
        std::string(argv[1]) == "LocalMachine" ? CERT_SYSTEM_STORE_LOCAL_MACHINE : CERT_SYSTEM_STORE_CURRENT_USER;
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, location, wide(argv[2]).c_str());
    if (!store) return 1;
    const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                                        reinterpret_cast<const BYTE*>(der->data()),
                                                        static_cast<DWORD>(der->size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                        nullptr);
    CertCloseStore(store, 0);
    return added ? 0 : 1;
}
#else
int main() { return 1; }
#endif
