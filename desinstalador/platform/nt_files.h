// Windows only: files reached through the native API, by handles, as the
// removal walk and the restart registration need them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/win.h"

// Whether ntdll offers every call below: looked up at run time, since ntdll
// is in every process but its import library is not in every toolchain.
bool ntCallsPresent();

// The object's full NT path as the system names it now, whatever the drive
// letters and links above it say; nothing with the error set when it cannot
// be asked. NtQueryObject rather than GetFinalPathNameByHandleW: Wine's gives
// up past MAX_PATH.
std::optional<std::wstring> objectPath(HANDLE h);

// NtCreateFile's FILE_OPEN of `name` (relative to `root` when given, else a
// full NT name), never with backup intent: a DACL that keeps an
// administrator out keeps this run out too. An open that meets a pending
// oplock break completes at once and reads as ERROR_SHARING_VIOLATION.
// ERROR_FILE_NOT_FOUND when nothing answers to the name.
DWORD ntOpen(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG options, UniqueFile& out);

// Opens the entry `name` of the open folder `parent` without following a
// reparse point.
DWORD openRelative(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG options, UniqueFile& out);

// A folder by its "\\?\" path, as a directory through the native API:
// CreateFileW opens one only with backup semantics. Null with the error set
// when it does not open.
UniqueFile openFolderByPath(const std::wstring& path);

// Whether the handle's file ID is `listed`. FileInternalInformation alone:
// GetFileInformationByHandle asks Wine for the name too, which costs time in
// the path's depth.
bool hasId(HANDLE h, std::uint64_t listed);

// The handle's file ID (FileInternalInformation), and the serial number of
// the volume that holds it.
std::optional<std::uint64_t> fileIdOf(HANDLE h);
std::optional<std::uint64_t> volumeSerial(HANDLE h);
// Both of them: what the handle's file is, whichever name reached it.
std::optional<FileIdentity> identityOf(HANDLE h);

// The entry `name` of the open folder as the folder's listing shows it, asked
// through the folder's handle: a link shows as a link there even under Wine,
// which opens a Unix link as its target whatever the flags.
// ERROR_FILE_NOT_FOUND when nothing answers to the name. Once per handle: the
// system keeps the first name a handle was asked for.
struct ListedEntry {
    std::wstring name;  // as the folder holds it
    DWORD attrs = 0;
    DWORD tag = 0;  // the reparse tag, for a reparse point
    std::uint64_t id = 0;
};
DWORD listedEntry(HANDLE folder, const std::wstring& name, ListedEntry& out);

// Deletes through the handle: at once and ignoring the read-only attribute
// where the system can; elsewhere the attribute is cleared through the same
// handle first. ERROR_SUCCESS or why not.
DWORD deleteOpen(HANDLE h, DWORD attrs);

// The path names a file or folder of its own, not a link: opened through its
// folder, it is no reparse point and its final path is its folder's plus its
// name (under Wine, a Unix link to a file opens as the target, elsewhere).
bool isPlainEntry(const std::string& path);

// Paths compared as the file system does, case aside.
bool samePath(const std::wstring& a, const std::wstring& b);
std::wstring childPath(const std::wstring& folder, const std::wstring& name);

// A full path cut at its last separator; a drive's root keeps its "\".
struct ParentOf {
    std::wstring folder;
    std::wstring name;
};
ParentOf splitLast(const std::wstring& full);
