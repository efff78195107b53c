// Registry keys made and read by the tests under Wine, in the 64-bit view,
// through the Win32 and native calls themselves rather than the program's
// backend.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/win.h"

#include <winternl.h>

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

// A registry symbolic link, removed at the end through its own handle:
// through its name the target would go instead.
class RegistryLink {
public:
    RegistryLink(HKEY hive, const std::string& path, const std::string& ntTarget) {
        EXPECT_EQ(RegCreateKeyExW(hive, wide(path).c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                                  KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
        const std::wstring target = wide(ntTarget);
        EXPECT_EQ(RegSetValueExW(key_, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target.c_str()),
                                 static_cast<DWORD>(target.size() * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    ~RegistryLink() {
        if (!key_) return;
        EXPECT_EQ(RegDeleteKeyW(key_, L""), ERROR_SUCCESS);
        RegCloseKey(key_);
    }
    RegistryLink(const RegistryLink&) = delete;
    RegistryLink& operator=(const RegistryLink&) = delete;

private:
    HKEY key_ = nullptr;
};

// A text value whose name may hold a NUL, which only the native calls take
// (a counted name); what is left of it is deleted at the end by that name.
class CountedNameValue {
public:
    CountedNameValue(HKEY root, const std::string& path, std::wstring name, const std::string& text)
        : name_(std::move(name)) {
        createRegKey(root, path);
        EXPECT_EQ(RegOpenKeyExW(root, wide(path).c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key_),
                  ERROR_SUCCESS);
        using SetValueFn = LONG(NTAPI*)(HANDLE, PUNICODE_STRING, ULONG, ULONG, PVOID, ULONG);
        const auto set = systemFunction<SetValueFn>(L"ntdll.dll", "NtSetValueKey");
        EXPECT_TRUE(set);
        if (!set) return;
        std::wstring data = wide(text);
        UNICODE_STRING n = counted();
        EXPECT_GE(set(key_, &n, 0, REG_SZ, data.data(), static_cast<ULONG>((data.size() + 1) * sizeof(wchar_t))), 0);
    }
    ~CountedNameValue() {
        using DeleteValueFn = LONG(NTAPI*)(HANDLE, PUNICODE_STRING);
        const auto del = systemFunction<DeleteValueFn>(L"ntdll.dll", "NtDeleteValueKey");
        UNICODE_STRING n = counted();
        if (key_ && del) del(key_, &n);
        if (key_) RegCloseKey(key_);
    }
    CountedNameValue(const CountedNameValue&) = delete;
    CountedNameValue& operator=(const CountedNameValue&) = delete;

    bool exists() {
        using QueryValueFn = LONG(NTAPI*)(HANDLE, PUNICODE_STRING, ULONG, PVOID, ULONG, PULONG);
        const auto query = systemFunction<QueryValueFn>(L"ntdll.dll", "NtQueryValueKey");
        UNICODE_STRING n = counted();
        ULONG size = 0;
        BYTE buf[512];
        return query && query(key_, &n, 2 /* KeyValuePartialInformation */, buf, sizeof buf, &size) >= 0;
    }

private:
    UNICODE_STRING counted() {
        const auto bytes = static_cast<USHORT>(name_.size() * sizeof(wchar_t));
        return UNICODE_STRING{bytes, bytes, name_.data()};
    }
    std::wstring name_;
    HKEY key_ = nullptr;
};
