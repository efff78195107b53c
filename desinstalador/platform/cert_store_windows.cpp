#include "platform/cert_store.h"

#include <windows.h>
#include <wincrypt.h>

#include <memory>

#include "platform/system.h"
#include "platform/win.h"

namespace {

// crypt32 is not one of the DLLs the loader always takes from the system
// folder: imported, a crypt32.dll beside the exe (a Downloads folder) would
// be loaded into an elevated run before main. Loaded here, from the system
// folder only, when a store is first opened.
struct Crypt32 {
    decltype(&CertOpenStore) openStore = nullptr;
    decltype(&CertCloseStore) closeStore = nullptr;
    decltype(&CertEnumCertificatesInStore) enumCertificates = nullptr;
    decltype(&CertFindCertificateInStore) findCertificate = nullptr;
    decltype(&CertDeleteCertificateFromStore) deleteCertificate = nullptr;
    decltype(&CertFreeCertificateContext) freeContext = nullptr;
    decltype(&CertGetCertificateContextProperty) contextProperty = nullptr;
    decltype(&CertGetNameStringW) nameString = nullptr;
    decltype(&CertFindExtension) findExtension = nullptr;
    decltype(&CryptDecodeObjectEx) decodeObject = nullptr;
    decltype(&CryptVerifyCertificateSignatureEx) verifySignature = nullptr;
    decltype(&CertCreateCertificateContext) createContext = nullptr;
};

template <class Fn>
bool lookUp(HMODULE m, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
    return fn != nullptr;
}

Result<const Crypt32*> crypt32() {
    static const Result<Crypt32> loaded = []() -> Result<Crypt32> {
        // Kept for the rest of the process: the functions below live in it.
        const HMODULE m = LoadLibraryExW(L"crypt32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!m) return fail(lastSystemError("LoadLibraryExW", "crypt32.dll"));
        Crypt32 c;
        if (!lookUp(m, "CertOpenStore", c.openStore) || !lookUp(m, "CertCloseStore", c.closeStore) ||
            !lookUp(m, "CertEnumCertificatesInStore", c.enumCertificates) ||
            !lookUp(m, "CertFindCertificateInStore", c.findCertificate) ||
            !lookUp(m, "CertDeleteCertificateFromStore", c.deleteCertificate) ||
            !lookUp(m, "CertFreeCertificateContext", c.freeContext) ||
            !lookUp(m, "CertGetCertificateContextProperty", c.contextProperty) ||
            !lookUp(m, "CertGetNameStringW", c.nameString) || !lookUp(m, "CertFindExtension", c.findExtension) ||
            !lookUp(m, "CryptDecodeObjectEx", c.decodeObject) ||
            !lookUp(m, "CryptVerifyCertificateSignatureEx", c.verifySignature) ||
            !lookUp(m, "CertCreateCertificateContext", c.createContext)) {
            return fail(lastSystemError("GetProcAddress", "crypt32.dll"));
        }
        return c;
    }();
    if (!loaded) return fail(loaded.error());
    return &*loaded;
}

HCERTSTORE noStore() { return nullptr; }
PCCERT_CONTEXT noContext() { return nullptr; }
void closeStore(HCERTSTORE s) { (*crypt32())->closeStore(s, 0); }
void freeContext(PCCERT_CONTEXT c) { (*crypt32())->freeContext(c); }
void freeDecoded(void* p) { LocalFree(p); }
void* noDecoded() { return nullptr; }
using UniqueStore = UniqueAny<HCERTSTORE, &closeStore, &noStore>;
using UniqueContext = UniqueAny<PCCERT_CONTEXT, &freeContext, &noContext>;
using UniqueDecoded = UniqueAny<void*, &freeDecoded, &noDecoded>;

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr std::string_view kStoresKey = "Software\\Microsoft\\SystemCertificates\\";

std::string shownStore(const CertStoreRef& where) {
    switch (where.owner) {
        case CertStoreRef::Owner::Machine: return "LocalMachine\\" + where.store;
        case CertStoreRef::Owner::CurrentUser: return "CurrentUser\\" + where.store;
        case CertStoreRef::Owner::UserHive: break;
    }
    return "HKU\\" + where.hive + "\\" + std::string(kStoresKey) + where.store;
}

bool isNotFound(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
           code == static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// The store's own registry key through the registry provider. Reading goes
// this way everywhere: Wine's system providers import the host's root
// certificates into the machine's Root at every first open of it in a
// process, which cost seconds of every run.
Result<UniqueStore> openStoreKey(const Crypt32& c, const CertStoreRef& where, bool forDeletion) {
    const HKEY root = where.owner == CertStoreRef::Owner::Machine       ? HKEY_LOCAL_MACHINE
                      : where.owner == CertStoreRef::Owner::CurrentUser ? HKEY_CURRENT_USER
                                                                        : HKEY_USERS;
    const std::string below = where.owner == CertStoreRef::Owner::UserHive ? where.hive + "\\" : std::string();
    UniqueKey key;
    const LONG rc = RegOpenKeyExW(root, wide(below + std::string(kStoresKey) + where.store).c_str(), 0,
                                  KEY_WOW64_64KEY | (forDeletion ? KEY_READ | KEY_WRITE : KEY_READ), key.out());
    if (rc == ERROR_FILE_NOT_FOUND) return UniqueStore();
    if (rc != ERROR_SUCCESS) return fail(systemError("RegOpenKeyExW", shownStore(where), static_cast<std::uint32_t>(rc)));
    // The provider keeps a handle of its own: this one closes on return.
    const HCERTSTORE store =
        c.openStore(CERT_STORE_PROV_REG, 0, 0, forDeletion ? 0 : CERT_STORE_READONLY_FLAG, key.get());
    if (!store) return fail(lastSystemError("CertOpenStore", shownStore(where)));
    return UniqueStore(store);
}

// The store as it is read, or as a certificate is deleted from it: the
// machine's and the run's own user's through the registry-only system
// provider (the plain system provider merges the machine's Root into the
// user's, and a deletion through that view does not reach the registry), a
// user's hive through its key. Null without error when the store does not
// exist.
Result<UniqueStore> openStore(const CertStoreRef& where, bool forDeletion) {
    const Result<const Crypt32*> c = crypt32();
    if (!c) return fail(c.error());
    if (!forDeletion || where.owner == CertStoreRef::Owner::UserHive) return openStoreKey(**c, where, forDeletion);
    const DWORD location = where.owner == CertStoreRef::Owner::Machine ? CERT_SYSTEM_STORE_LOCAL_MACHINE
                                                                       : CERT_SYSTEM_STORE_CURRENT_USER;
    const HCERTSTORE store = (*c)->openStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                             location | CERT_STORE_OPEN_EXISTING_FLAG, wide(where.store).c_str());
    if (!store) {
        const DWORD code = GetLastError();
        if (isNotFound(code)) return UniqueStore();
        return fail(systemError("CertOpenStore", shownStore(where), code));
    }
    return UniqueStore(store);
}

std::string hex(const BYTE* bytes, DWORD size) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (DWORD i = 0; i < size; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0xF];
    }
    return text;
}

std::string bytesOf(const CRYPT_DATA_BLOB& blob) { return std::string(reinterpret_cast<const char*>(blob.pbData), blob.cbData); }

// The extension decoded as `type`; null when absent or undecodable.
UniqueDecoded decodedExtension(const Crypt32& c, const CERT_INFO& info, const char* oid, LPCSTR type) {
    const PCERT_EXTENSION ext = c.findExtension(oid, info.cExtension, info.rgExtension);
    if (!ext) return {};
    void* decoded = nullptr;
    DWORD size = 0;
    if (!c.decodeObject(kEncoding, type, ext->Value.pbData, ext->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr,
                        &decoded, &size)) {
        return {};
    }
    return UniqueDecoded(decoded);
}

CertificateFacts factsOf(const Crypt32& c, PCCERT_CONTEXT cert, const WantsSelfSignature& wanted) {
    CertificateFacts f;
    f.Der = std::string(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
    BYTE hash[20];
    DWORD hashSize = sizeof hash;
    if (c.contextProperty(cert, CERT_SHA1_HASH_PROP_ID, hash, &hashSize)) f.Thumbprint = hex(hash, hashSize);
    wchar_t cn[256];
    if (c.nameString(cert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), cn, 256) > 1) f.CommonName = narrow(cn);
    f.Subject = bytesOf(cert->pCertInfo->Subject);
    f.Issuer = bytesOf(cert->pCertInfo->Issuer);
    if (const UniqueDecoded names =
            decodedExtension(c, *cert->pCertInfo, szOID_SUBJECT_ALT_NAME2, X509_ALTERNATE_NAME)) {
        const auto* info = static_cast<const CERT_ALT_NAME_INFO*>(names.get());
        for (DWORD i = 0; i < info->cAltEntry; ++i) {
            const CERT_ALT_NAME_ENTRY& e = info->rgAltEntry[i];
            if (e.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME) f.DnsNames.push_back(narrow(e.pwszDNSName));
            if (e.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) f.IpAddresses.push_back(ipAddressText(bytesOf(e.IPAddress)));
        }
    }
    if (const UniqueDecoded basic =
            decodedExtension(c, *cert->pCertInfo, szOID_BASIC_CONSTRAINTS2, X509_BASIC_CONSTRAINTS2)) {
        f.IsCa = static_cast<const CERT_BASIC_CONSTRAINTS2_INFO*>(basic.get())->fCA != FALSE;
    }
    // Its issuer's name alone says nothing: the signature must check with its own key.
    f.SelfSigned = f.Subject == f.Issuer && wanted(f) &&
                   c.verifySignature(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
                                     const_cast<CERT_CONTEXT*>(cert), CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
                                     const_cast<CERT_CONTEXT*>(cert), 0, nullptr);
    return f;
}

// The certificate with that SHA-1 thumbprint; null when the store has none.
UniqueContext findByThumbprint(const Crypt32& c, HCERTSTORE store, std::string_view thumbprint) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < thumbprint.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(std::string(thumbprint.substr(i, 2)), nullptr, 16));
    }
    CRYPT_HASH_BLOB blob{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
    return UniqueContext(c.findCertificate(store, kEncoding, 0, CERT_FIND_SHA1_HASH, &blob, nullptr));
}

bool isThumbprint(std::string_view t) {
    return t.size() == 40 && t.find_first_not_of("0123456789ABCDEFabcdef") == std::string_view::npos;
}

}  // namespace

Result<std::vector<CertificateFacts>> readCertificates(const CertStoreRef& where, const WantsSelfSignature& wanted) {
    Result<UniqueStore> store = openStore(where, false);
    if (!store) return fail(store.error());
    std::vector<CertificateFacts> found;
    if (!*store) return found;
    const Crypt32& c = **crypt32();
    for (PCCERT_CONTEXT cert = c.enumCertificates(store->get(), nullptr); cert;
         cert = c.enumCertificates(store->get(), cert)) {
        found.push_back(factsOf(c, cert, wanted));
    }
    return found;
}

bool signedBy(const CertificateFacts& cert, const CertificateFacts& issuer) {
    const Result<const Crypt32*> c = crypt32();
    if (!c) return false;
    const auto context = [&](const std::string& der) {
        return UniqueContext((*c)->createContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                 static_cast<DWORD>(der.size())));
    };
    const UniqueContext subject = context(cert.Der);
    const UniqueContext signer = context(issuer.Der);
    return subject && signer &&
           (*c)->verifySignature(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
                                 const_cast<CERT_CONTEXT*>(subject.get()), CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
                                 const_cast<CERT_CONTEXT*>(signer.get()), 0, nullptr);
}

Status deleteCertificate(const CertStoreRef& where, std::string_view thumbprint) {
    const std::string shown = shownStore(where) + "\\" + std::string(thumbprint);
    if (!isThumbprint(thumbprint)) return fail(Error::keyed("badCertificatePath", "impressao digital invalida: " + shown));
    {
        Result<UniqueStore> store = openStore(where, true);
        if (!store) return fail(store.error());
        if (!*store) return {};
        const Crypt32& c = **crypt32();
        UniqueContext cert = findByThumbprint(c, store->get(), thumbprint);
        if (!cert) return {};
        // The call frees the context whatever it answers.
        if (!c.deleteCertificate(cert.release())) return fail(lastSystemError("CertDeleteCertificateFromStore", shown));
    }
    // A deletion can answer TRUE and not reach the registry: only a fresh look
    // at the store tells.
    Result<UniqueStore> again = openStore(where, false);
    if (!again) return fail(again.error());
    if (*again && findByThumbprint(**crypt32(), again->get(), thumbprint)) {
        return fail(Error::keyed("certificateNotGone", "o certificado continua no repositorio apos a remocao: " + shown));
    }
    return {};
}
