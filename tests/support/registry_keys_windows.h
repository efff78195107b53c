// Registry keys made and read by the tests under Wine, in the 64-bit view,
// through the Win32 calls themselves rather than the program's backend.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/win.h"

// Creates the key and its parents.
inline void createRegKey(HKEY root, const std::string& path) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, wide(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &k,
                              nullptr),
              ERROR_SUCCESS)
        << path;
    RegCloseKey(k);
}

// Creates the key, then sets the text value `name` of that type.
inline void setRegText(HKEY root, const std::string& path, const std::string& name, DWORD type,
                       const std::string& text) {
    createRegKey(root, path);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(root, wide(path).c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &k), ERROR_SUCCESS);
    const std::wstring w = wide(text);
    EXPECT_EQ(RegSetValueExW(k, wide(name).c_str(), 0, type, reinterpret_cast<const BYTE*>(w.c_str()),
                             static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

// Whether the key opens for reading.
inline bool regKeyExists(HKEY root, const std::string& path) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, wide(path).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}
