#include "platform/registry_values.h"

#include <windows.h>

#include "platform/system.h"
#include "platform/win.h"

Result<std::vector<TextValue>> machineTextValues(const std::string& path) {
    UniqueKey key;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(path).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.out());
    if (opened == ERROR_FILE_NOT_FOUND) return std::vector<TextValue>{};
    if (opened != ERROR_SUCCESS) return fail(systemError("RegOpenKeyExW", "HKLM\\" + path, static_cast<std::uint32_t>(opened)));
    DWORD nameMax = 0;
    DWORD dataMax = 0;
    const LONG info = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       &nameMax, &dataMax, nullptr, nullptr);
    if (info != ERROR_SUCCESS) return fail(systemError("RegQueryInfoKeyW", "HKLM\\" + path, static_cast<std::uint32_t>(info)));
    std::vector<TextValue> values;
    std::wstring name(nameMax + 1, L'\0');
    std::wstring data(dataMax / sizeof(wchar_t) + 1, L'\0');
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        DWORD type = 0;
        const LONG rc = RegEnumValueW(key.get(), i, name.data(), &nameSize, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data.data()), &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        // A value added or grown since the sizes were asked is skipped, not misread.
        if (rc == ERROR_MORE_DATA) continue;
        if (rc != ERROR_SUCCESS) return fail(systemError("RegEnumValueW", "HKLM\\" + path, static_cast<std::uint32_t>(rc)));
        if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
        std::wstring_view text(data.data(), dataSize / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
        values.push_back({narrow(std::wstring_view(name.data(), nameSize)), narrow(text)});
    }
    return values;
}
