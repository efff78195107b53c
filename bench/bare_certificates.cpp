// The yardstick of the certificate benchmark under Wine: the least the
// certificate stage must do. Root, CA and My of the machine and of the
// current user opened through their registry keys, every certificate
// enumerated. Prints the number of certificates read.
//   bare_certificates.exe
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <initializer_list>
#include <string>

int wmain() {
    long read = 0;
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        for (const wchar_t* name : {L"Root", L"CA", L"My"}) {
            HKEY key = nullptr;
            const std::wstring path = std::wstring(L"Software\\Microsoft\\SystemCertificates\\") + name;
            if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) continue;
            HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_REG, 0, 0, CERT_STORE_READONLY_FLAG, key);
            RegCloseKey(key);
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
