#include "platform/nt_files.h"

#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/tree_removal.h"

namespace {

// Newer than the headers' target system; the call tells whether it is there.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
struct DispositionInfoEx {
    DWORD Flags;
};
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;

// ntdll's relative open, looked up at run time: ntdll is in every process,
// its import library is not in every toolchain.
struct Ntdll {
    using CreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                          ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
    using QueryObjectFn = NTSTATUS(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    using QueryFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
    using StatusToDosFn = ULONG(NTAPI*)(NTSTATUS);
    using QueryDirectoryFn = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG,
                                              BOOLEAN, PUNICODE_STRING, BOOLEAN);
    CreateFileFn createFile = nullptr;
    QueryObjectFn queryObject = nullptr;
    QueryFileFn queryFile = nullptr;
    StatusToDosFn toDos = nullptr;
    QueryDirectoryFn queryDirectory = nullptr;
    bool complete() const { return createFile && queryObject && queryFile && toDos && queryDirectory; }
};

const Ntdll& ntdll() {
    static const Ntdll n{
        systemFunction<Ntdll::CreateFileFn>(L"ntdll.dll", "NtCreateFile"),
        systemFunction<Ntdll::QueryObjectFn>(L"ntdll.dll", "NtQueryObject"),
        systemFunction<Ntdll::QueryFileFn>(L"ntdll.dll", "NtQueryInformationFile"),
        systemFunction<Ntdll::StatusToDosFn>(L"ntdll.dll", "RtlNtStatusToDosError"),
        systemFunction<Ntdll::QueryDirectoryFn>(L"ntdll.dll", "NtQueryDirectoryFile"),
    };
    return n;
}

constexpr ULONG kFileCompleteIfOplocked = 0x00000100;

}  // namespace

bool ntCallsPresent() { return ntdll().complete(); }

std::optional<std::wstring> objectPath(HANDLE h) {
    constexpr NTSTATUS kBufferOverflow = static_cast<NTSTATUS>(0x80000005);
    constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);
    constexpr NTSTATUS kBufferTooSmall = static_cast<NTSTATUS>(0xC0000023);
    constexpr ULONG kObjectNameInformation = 1;
    const Ntdll& nt = ntdll();
    thread_local std::vector<std::uint64_t> buf(512);  // 4 KiB, aligned for the UNICODE_STRING in front
    for (;;) {
        const ULONG bytes = static_cast<ULONG>(buf.size() * sizeof(std::uint64_t));
        ULONG needed = 0;
        const NTSTATUS status = nt.queryObject(h, kObjectNameInformation, buf.data(), bytes, &needed);
        if (status >= 0) {
            const auto* name = reinterpret_cast<const UNICODE_STRING*>(buf.data());
            return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
        }
        if ((status != kBufferOverflow && status != kInfoLengthMismatch && status != kBufferTooSmall) ||
            bytes >= 256 * 1024) {
            SetLastError(nt.toDos(status));
            return std::nullopt;
        }
        buf.resize(std::max<size_t>(buf.size() * 2, needed / sizeof(std::uint64_t) + 1));
    }
}

DWORD ntOpen(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG options, UniqueFile& out) {
    const Ntdll& nt = ntdll();
    UNICODE_STRING n;
    n.Buffer = const_cast<PWSTR>(name.c_str());
    n.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    n.MaximumLength = n.Length;
    OBJECT_ATTRIBUTES attr{};
    attr.Length = sizeof attr;
    attr.RootDirectory = root;
    attr.ObjectName = &n;
    attr.Attributes = root ? 0 : OBJ_CASE_INSENSITIVE;
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    const NTSTATUS status =
        nt.createFile(&h, access | SYNCHRONIZE, &attr, &io, nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      FILE_OPEN, options | FILE_SYNCHRONOUS_IO_NONALERT | kFileCompleteIfOplocked, nullptr, 0);
    switch (classifyOpenStatus(status)) {
    case OpenOutcome::Opened: out.reset(h); return ERROR_SUCCESS;
    case OpenOutcome::Busy: CloseHandle(h); return ERROR_SHARING_VIOLATION;
    case OpenOutcome::Missing: return ERROR_FILE_NOT_FOUND;
    case OpenOutcome::Failed: break;
    }
    return nt.toDos(status);
}

DWORD openRelative(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG options, UniqueFile& out) {
    return ntOpen(parent, name, access, options | FILE_OPEN_REPARSE_POINT, out);
}

bool samePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::wstring childPath(const std::wstring& folder, const std::wstring& name) {
    return (folder.ends_with(L'\\') ? folder : folder + L'\\') + name;
}

ParentOf splitLast(const std::wstring& full) {
    const size_t cut = full.find_last_of(L'\\');
    std::wstring folder = full.substr(0, cut);
    if (folder.ends_with(L':')) folder += L'\\';
    return {folder, full.substr(cut + 1)};
}

bool hasId(HANDLE h, std::uint64_t listed) { return fileIdOf(h) == listed; }

DWORD listedEntry(HANDLE folder, const std::wstring& name, ListedEntry& out) {
    constexpr ULONG kFileIdBothDirectoryInformation = 37;
    constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
    constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
    // One entry and its name: a component holds at most 255 characters.
    std::vector<std::uint64_t> buf((sizeof(FILE_ID_BOTH_DIR_INFO) + 512 * sizeof(wchar_t)) / sizeof(std::uint64_t) + 1);
    UNICODE_STRING mask;
    mask.Buffer = const_cast<PWSTR>(name.c_str());
    mask.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    mask.MaximumLength = mask.Length;
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        ntdll().queryDirectory(folder, nullptr, nullptr, nullptr, &io, buf.data(),
                               static_cast<ULONG>(buf.size() * sizeof(std::uint64_t)), kFileIdBothDirectoryInformation,
                               TRUE, &mask, TRUE);
    if (status == kNoSuchFile || status == kNoMoreFiles || classifyOpenStatus(status) == OpenOutcome::Missing) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (status < 0) return ntdll().toDos(status);
    const auto* d = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buf.data());
    out.name.assign(d->FileName, d->FileNameLength / sizeof(wchar_t));
    out.attrs = d->FileAttributes;
    out.tag = (d->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? d->EaSize : 0;
    out.id = static_cast<std::uint64_t>(d->FileId.QuadPart);
    return ERROR_SUCCESS;
}

std::optional<std::uint64_t> volumeSerial(HANDLE h) {
    DWORD serial = 0;
    if (!GetVolumeInformationByHandleW(h, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) return std::nullopt;
    return serial;
}

std::optional<std::uint64_t> fileIdOf(HANDLE h) {
    constexpr ULONG kFileInternalInformation = 6;
    LARGE_INTEGER id{};
    IO_STATUS_BLOCK io{};
    if (ntdll().queryFile(h, &io, &id, sizeof id, kFileInternalInformation) < 0) return std::nullopt;
    return static_cast<std::uint64_t>(id.QuadPart);
}

std::optional<FileIdentity> identityOf(HANDLE h) {
    const auto volume = volumeSerial(h);
    const auto file = fileIdOf(h);
    if (!volume || !file) return std::nullopt;
    return FileIdentity{*volume, *file};
}

DWORD deleteOpen(HANDLE h, DWORD attrs) {
    static std::atomic<bool> noDispositionEx = false;
    if (!noDispositionEx) {
        DispositionInfoEx ex{kDispositionDelete | kDispositionPosixSemantics | kDispositionIgnoreReadOnly};
        if (SetFileInformationByHandle(h, kFileDispositionInfoEx, &ex, sizeof ex)) return ERROR_SUCCESS;
        const DWORD err = GetLastError();
        if (err != ERROR_INVALID_PARAMETER && err != ERROR_INVALID_FUNCTION && err != ERROR_NOT_SUPPORTED) return err;
        noDispositionEx = true;
    }
    if (attrs & FILE_ATTRIBUTE_READONLY) {
        constexpr DWORD kKept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY |
                                FILE_ATTRIBUTE_OFFLINE;
        FILE_BASIC_INFO basic{};  // zero times: left as they are
        basic.FileAttributes = (attrs & kKept) ? (attrs & kKept) : FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);  // the deletion says why, if it fails
    }
    FILE_DISPOSITION_INFO d{TRUE};
    return SetFileInformationByHandle(h, FileDispositionInfo, &d, sizeof d) ? ERROR_SUCCESS : GetLastError();
}

UniqueFile openFolderByPath(const std::wstring& path) {
    const std::wstring ntName = path.starts_with(L"\\\\?\\") ? L"\\??\\" + path.substr(4) : path;
    UniqueFile h;
    const DWORD err = ntOpen(nullptr, ntName, FILE_LIST_DIRECTORY | FILE_TRAVERSE, FILE_DIRECTORY_FILE, h);
    if (err != ERROR_SUCCESS) SetLastError(err);
    return h;
}

bool isPlainEntry(const std::string& path) {
    const ParentOf where = splitLast(longPath(path));
    UniqueFile parent = openFolderByPath(where.folder);
    if (!parent) return false;
    const auto parentFinal = objectPath(parent.get());
    UniqueFile h;
    if (!parentFinal || openRelative(parent.get(), where.name, FILE_READ_ATTRIBUTES, 0, h) != ERROR_SUCCESS) {
        return false;
    }
    FILE_ATTRIBUTE_TAG_INFO t;
    if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &t, sizeof t) ||
        (t.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return false;
    }
    const auto final = objectPath(h.get());
    return final && samePath(*final, childPath(*parentFinal, where.name));
}
