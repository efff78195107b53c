// The registry of a machine with many programs, for the registry benchmark
// under Wine: ENTRIES uninstall entries in HKLM (half in each view), each
// with the values an installer writes, a few of them the signer's (by GUID
// and by display name); OTHER keys under SOFTWARE, in vendors of 100; the
// signer's software key and the maker's key with two matching subkeys.
//   make_registry.exe ENTRIES OTHER    writes them
//   make_registry.exe --remove         takes them all away again
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

const wchar_t* const uninstallViews[] = {
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    L"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};
const wchar_t* const signerGuid = L"{7C19E4B2-58AD-4F06-9E3B-21D6A0C4F857}";

bool failed = false;

HKEY create(const std::wstring& path) {
    HKEY key = nullptr;
    const LSTATUS r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                      KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr);
    if (r != ERROR_SUCCESS) {
        std::fwprintf(stderr, L"RegCreateKeyExW %ls: %ld\n", path.c_str(), r);
        failed = true;
        return nullptr;
    }
    return key;
}

void setText(HKEY key, const wchar_t* name, const std::wstring& value) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void makeKey(const std::wstring& path) {
    if (HKEY key = create(path)) RegCloseKey(key);
}

void makeEntry(const wchar_t* view, const std::wstring& name, const std::wstring& displayName) {
    HKEY key = create(std::wstring(view) + L"\\" + name);
    if (!key) return;
    setText(key, L"DisplayName", displayName);
    setText(key, L"DisplayVersion", L"1.0.0");
    setText(key, L"Publisher", L"Fornecedor de teste");
    setText(key, L"UninstallString", L"C:\\Program Files\\" + name + L"\\uninstall.exe");
    RegCloseKey(key);
}

std::wstring number(const wchar_t* format, long n) {
    wchar_t text[64];
    std::swprintf(text, 64, format, n);
    return text;
}

void removeTree(const std::wstring& path) {
    const LSTATUS r = RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    if (r == ERROR_SUCCESS) RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"--remove") == 0) {
        for (const wchar_t* view : uninstallViews) {
            for (long i = 0;; ++i) {
                const std::wstring name = std::wstring(view) + number(L"\\{BE0C%04lX-0000-4000-8000-000000000000}", i);
                HKEY key = nullptr;
                if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) break;
                RegCloseKey(key);
                removeTree(name);
            }
            removeTree(std::wstring(view) + L"\\" + signerGuid);
            removeTree(std::wstring(view) + L"\\" + signerGuid + L"_is1");
            removeTree(std::wstring(view) + L"\\Corvimbra Tavrek Signer");
            removeTree(std::wstring(view) + L"\\TavrekHelper");
        }
        for (long v = 0;; ++v) {
            const std::wstring vendor = number(L"Software\\Fornecedor-%04ld", v);
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, vendor.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) break;
            RegCloseKey(key);
            removeTree(vendor);
        }
        removeTree(L"Software\\Tavrek");
        removeTree(L"Software\\Corvimbra Tavrek");
        return 0;
    }
    if (argc != 3) {
        std::fwprintf(stderr, L"uso: make_registry.exe ENTRADAS OUTRAS | --remove\n");
        return 2;
    }
    const long entries = std::wcstol(argv[1], nullptr, 10);
    const long others = std::wcstol(argv[2], nullptr, 10);
    // Four of the entries are the signer's: by GUID in each view (plain and
    // with "_is1"), and by display name in each view.
    for (long i = 0; i + 4 < entries; ++i) {
        makeEntry(uninstallViews[i % 2], number(L"{BE0C%04lX-0000-4000-8000-000000000000}", i / 2),
                  number(L"Programa de teste %ld", i));
    }
    makeEntry(uninstallViews[0], signerGuid, L"Assinador");
    makeEntry(uninstallViews[1], std::wstring(signerGuid) + L"_is1", L"Assinador");
    makeEntry(uninstallViews[0], L"Corvimbra Tavrek Signer", L"Corvimbra Tavrek Signer 3.2");
    makeEntry(uninstallViews[1], L"TavrekHelper", L"Ajudante tavrek-signer");
    // Vendors of 100 keys each: the vendor and its 99 products.
    for (long k = 0; k < others; ++k) {
        const std::wstring vendor = number(L"Software\\Fornecedor-%04ld", k / 100);
        makeKey(k % 100 == 0 ? vendor : vendor + number(L"\\Produto-%02ld", k % 100));
    }
    makeKey(L"Software\\Corvimbra Tavrek\\Config");
    makeKey(L"Software\\Tavrek\\Corvimbra");
    makeKey(L"Software\\Tavrek\\Corvimbra Updater");
    makeKey(L"Software\\Tavrek\\Outro");
    return failed ? 1 : 0;
}
