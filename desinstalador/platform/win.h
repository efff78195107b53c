// Windows-only helpers: UTF-16 at the call site and owners for handles.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/unique.h"
#include "base/text.h"

inline std::wstring wide(std::string_view s) {
    const std::u16string u = utf8ToUtf16(s);
    return std::wstring(u.begin(), u.end());
}

inline std::string narrow(std::wstring_view s) {
    return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(s.data()), s.size()));
}

inline HANDLE noHandle() { return nullptr; }
inline HANDLE invalidHandle() { return INVALID_HANDLE_VALUE; }
inline HKEY noKey() { return nullptr; }
inline void closeKey(HKEY key) { RegCloseKey(key); }
inline wchar_t* noText() { return nullptr; }
inline void freeLocal(wchar_t* text) { LocalFree(text); }
inline HMODULE noModule() { return nullptr; }
inline void freeModule(HMODULE module) { FreeLibrary(module); }

// Process, thread and token handles: null when there is none.
using UniqueHandle = UniqueAny<HANDLE, &CloseHandle, &noHandle>;
// What CreateFileW and CreateToolhelp32Snapshot return: INVALID_HANDLE_VALUE
// when there is none.
using UniqueFile = UniqueAny<HANDLE, &CloseHandle, &invalidHandle>;
using UniqueFind = UniqueAny<HANDLE, &FindClose, &invalidHandle>;
// An open registry key, never one of the predefined hive handles.
using UniqueKey = UniqueAny<HKEY, &closeKey, &noKey>;
// A text that the system allocated with LocalAlloc (ConvertSidToStringSidW).
using UniqueLocalText = UniqueAny<wchar_t*, &freeLocal, &noText>;
// A DLL this program loaded itself (LoadLibraryExW).
using UniqueModule = UniqueAny<HMODULE, &freeModule, &noModule>;

// A function of a system DLL that is loaded (ntdll and kernel32 always; one
// the caller holds with a UniqueModule), looked up at run time: newer than
// the headers' target system, or absent from some toolchains' import
// libraries. Null when the system lacks it.
template <class Fn>
Fn systemFunction(const wchar_t* module, const char* name) {
    const HMODULE m = GetModuleHandleW(module);
    return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

// The "\\?\" form of an absolute path, so that paths past MAX_PATH work;
// relative and already prefixed paths are returned as they are.
std::wstring longPath(std::string_view path);

// The backup and restore privileges, while they are on, let any open in the
// process that asks for backup semantics (every folder's) pass over DACLs.
// HivePrivileges holds this lock alone for as long as they are on; the file
// opens that may run on another thread meanwhile (detection lists folders
// while the registry of other users is read) hold it shared.
class BackupPrivilegesLock {
public:
    enum class Mode { Shared, Alone };
    explicit BackupPrivilegesLock(Mode mode);
    ~BackupPrivilegesLock();
    BackupPrivilegesLock(const BackupPrivilegesLock&) = delete;
    BackupPrivilegesLock& operator=(const BackupPrivilegesLock&) = delete;

private:
    Mode mode_;
};

// Where the handle's object really is (GetFinalPathNameByHandleW), in the form
// a caller writes: without "\\?\", and "\\?\UNC\server" as "\\server".
// `shown` names the object in the error.
[[nodiscard]] Result<std::string> finalPathOf(HANDLE h, const std::string& shown);

inline PSECURITY_DESCRIPTOR noSecurityDescriptor() { return nullptr; }
inline void freeSecurityDescriptor(PSECURITY_DESCRIPTOR sd) { LocalFree(sd); }
// What GetSecurityInfo and GetNamedSecurityInfoW allocate.
using UniqueSecurityDescriptor = UniqueAny<PSECURITY_DESCRIPTOR, &freeSecurityDescriptor, &noSecurityDescriptor>;
