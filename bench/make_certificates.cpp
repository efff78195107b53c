// Fills the machine's Root store with the certificates of a folder (DER
// files that bench/run made with openssl), or takes them out again.
//   make_certificates.exe FOLDER      adds every FOLDER\*.der
//   make_certificates.exe --remove FOLDER
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<char> readAll(const std::wstring& path) {
    std::vector<char> bytes;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return bytes;
    bytes.resize(GetFileSize(f, nullptr));
    DWORD got = 0;
    if (!ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) bytes.clear();
    CloseHandle(f);
    return bytes;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool remove = argc == 3 && std::wstring(argv[1]) == L"--remove";
    if (argc != 2 && !remove) return 2;
    const std::wstring folder = argv[argc - 1];
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store) return 1;
    long done = 0;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + L"\\*.der").c_str(), &fd);
    for (BOOL more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileW(find, &fd)) {
        const std::vector<char> der = readAll(folder + L"\\" + fd.cFileName);
        if (der.empty()) continue;
        PCCERT_CONTEXT added = nullptr;
        // Added once more even when removing: the context then names the stored copy.
        if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                              static_cast<DWORD>(der.size()), CERT_STORE_ADD_USE_EXISTING, &added)) {
            continue;
        }
        if (remove) CertDeleteCertificateFromStore(added);
        else CertFreeCertificateContext(added);
        ++done;
    }
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    CertCloseStore(store, 0);
    std::printf("certificados: %ld\n", done);
    return 0;
}
