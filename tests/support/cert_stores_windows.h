// Certificates made by tools/make-test-certificates, put into the stores of
// the Wine prefix by a test and taken out again at its end.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <string>
#include <vector>

#include "base/paths.h"
#include "platform/cert_store.h"
#include "platform/win.h"
#include "support.h"

inline std::string testCertificatePath(const std::string& file) { return buildPath(joinPath({"certificates", file})); }
// NAME.der and its thumbprint.
inline std::string testCertificate(const std::string& name) { return readText(testCertificatePath(name + ".der")); }
inline std::string testThumbprint(const std::string& name) {
    return trimSpace(readText(testCertificatePath(name + ".sha1")));
}

// The store as the program reaches it: through the registry alone.
inline HCERTSTORE openTestStore(const CertStoreRef& where) {
    if (where.owner != CertStoreRef::Owner::UserHive) {
        const DWORD location = where.owner == CertStoreRef::Owner::Machine ? CERT_SYSTEM_STORE_LOCAL_MACHINE
                                                                           : CERT_SYSTEM_STORE_CURRENT_USER;
        return CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, location, wide(where.store).c_str());
    }
    HKEY key = nullptr;
    const std::wstring path = wide(where.hive + "\\Software\\Microsoft\\SystemCertificates\\" + where.store);
    if (RegCreateKeyExW(HKEY_USERS, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return nullptr;
    }
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_REG, 0, 0, 0, key);
    RegCloseKey(key);
    return store;
}

// The store's certificate with that thumbprint, or null; the caller frees it.
inline PCCERT_CONTEXT findTestCertificate(HCERTSTORE store, const std::string& thumbprint) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < thumbprint.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(thumbprint.substr(i, 2), nullptr, 16));
    }
    CRYPT_HASH_BLOB blob{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
    return CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH, &blob, nullptr);
}

// Whether the store holds the certificate, looked at afresh.
inline bool storeHolds(const CertStoreRef& where, const std::string& thumbprint) {
    HCERTSTORE store = openTestStore(where);
    if (!store) return false;
    PCCERT_CONTEXT c = findTestCertificate(store, thumbprint);
    const bool held = c != nullptr;
    if (c) CertFreeCertificateContext(c);
    CertCloseStore(store, 0);
    return held;
}

// Certificates planted for one test, each removed at its end.
class PlantedCertificates {
public:
    PlantedCertificates() = default;
    PlantedCertificates(const PlantedCertificates&) = delete;
    PlantedCertificates& operator=(const PlantedCertificates&) = delete;
    ~PlantedCertificates() {
        for (const auto& [where, thumbprint] : planted_) {
            HCERTSTORE store = openTestStore(where);
            if (!store) continue;
            if (PCCERT_CONTEXT c = findTestCertificate(store, thumbprint)) {
                CertDeleteCertificateFromStore(c);
            }
            CertCloseStore(store, 0);
        }
    }

    void add(const CertStoreRef& where, const std::string& name) {
        const std::string der = testCertificate(name);
        HCERTSTORE store = openTestStore(where);
        ASSERT_NE(store, nullptr) << where.store;
        EXPECT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                     static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                     nullptr))
            << name << " " << GetLastError();
        CertCloseStore(store, 0);
        planted_.push_back({where, testThumbprint(name)});
    }

private:
    std::vector<std::pair<CertStoreRef, std::string>> planted_;
};
