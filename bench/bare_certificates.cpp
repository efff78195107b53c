// The yardstick of the certificate benchmark under Wine: the least the
// certificate stage must do. Root, CA and My of the machine and of the
// current user opened through the registry alone, every certificate
// enumerated. Prints the number of certificates read.
//   bare_certificates.exe
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <initializer_list>

int wmain() {
    long read = 0;
    for (DWORD location : {CERT_SYSTEM_STORE_LOCAL_MACHINE, CERT_SYSTEM_STORE_CURRENT_USER}) {
        for (const wchar_t* name : {L"Root", L"CA", L"My"}) {
            HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                             location | CERT_STORE_OPEN_EXISTING_FLAG | CERT_STORE_READONLY_FLAG, name);
            if (!store) continue;
            for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store, nullptr); c;
                 c = CertEnumCertificatesInStore(store, c)) {
                ++read;
            }
            CertCloseStore(store, 0);
        }
    }
    std::printf("certificados lidos: %ld\n", read);
    return 0;
}
