#include "unix_side.h"

#include <windows.h>

#include "platform/win.h"
#include "support.h"

namespace {

using UnixNameFn = char*(CDECL*)(LPCWSTR);

bool present(const std::string& path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Wine starts a Unix program named by its Z: path.
bool runUnix(const std::wstring& tool, const std::vector<std::string>& args) {
    std::wstring cmd = L"Z:\\bin\\" + tool;
    for (const std::string& a : args) cmd += L" \"" + wide(a) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    // A Unix program is no Windows process: Wine gives no process handle and
    // leaves a stray value in hThread. Closed, that value took one of the
    // process's own handles with it (kernelbase's key of the machine's
    // registry, and with it every later GetComputerNameExW).
    if (pi.hProcess) {
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    return true;
}

}  // namespace

std::string unixPath(const std::string& path) {
    static const auto toUnix = systemFunction<UnixNameFn>(L"kernel32.dll", "wine_get_unix_file_name");
    if (!toUnix) return {};
    char* p = toUnix(wide(path).c_str());
    if (!p) return {};
    std::string s(p);
    HeapFree(GetProcessHeap(), 0, p);
    return s;
}

std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool runUnixShell(const std::string& script, const std::string& marker) {
    const std::string unixMarker = unixPath(marker);
    if (unixMarker.empty()) return false;
    return runUnix(L"sh", {"-c", script + " && touch " + shellQuote(unixMarker)}) &&
           waitUntil([&] { return present(marker); });
}

UnixLink::UnixLink(const std::string& target, const std::string& link) : link_(link), unixLink_(unixPath(link)) {
    made_ = !unixLink_.empty() && runUnix(L"ln", {"-s", unixPath(target), unixLink_}) &&
            waitUntil([&] { return present(link_); });
}

UnixLink::~UnixLink() {
    if (made_ && runUnix(L"rm", {"-f", unixLink_})) waitUntil([&] { return !present(link_); });
}
