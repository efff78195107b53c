#include "platform/file_replace.h"

#include <windows.h>

#include "base/paths.h"
#include "platform/system.h"
#include "platform/win.h"

namespace {

constexpr unsigned kNameTries = 8;

// Writes everything, or fails; `hooked` writes are the new content, which
// the tests' hook may cut short.
[[nodiscard]] Status writeAll(HANDLE h, std::string_view data, const std::string& shown, bool hooked) {
    std::string_view part = data;
    const auto failAfter = contentReplaceHooks().failAfter;
    const bool cut = hooked && failAfter && *failAfter < data.size();
    if (cut) part = data.substr(0, *failAfter);
    DWORD n = 0;
    if (!part.empty() && (!WriteFile(h, part.data(), static_cast<DWORD>(part.size()), &n, nullptr) || n != part.size())) {
        return fail(lastSystemError("WriteFile", shown));
    }
    if (cut) return fail(systemError("WriteFile", shown, ERROR_DISK_FULL));
    return {};
}

// A new file beside `path`, created exclusively under a name of `kind`.
[[nodiscard]] Result<std::pair<UniqueFile, std::string>> createBeside(const std::string& path, std::string_view kind) {
    DWORD err = ERROR_FILE_EXISTS;
    for (unsigned attempt = 0; attempt < kNameTries && err == ERROR_FILE_EXISTS; ++attempt) {
        std::string name = besideName(path, kind);
        UniqueFile h(CreateFileW(longPath(name).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (h) return std::pair{std::move(h), std::move(name)};
        err = GetLastError();
    }
    return fail(systemError("CreateFileW", path + "." + std::string(kind), err));
}

[[nodiscard]] Status finish(UniqueFile& h, const std::string& shown) {
    if (!FlushFileBuffers(h.get())) return fail(lastSystemError("FlushFileBuffers", shown));
    if (!CloseHandle(h.release())) return fail(lastSystemError("CloseHandle", shown));
    return {};
}

}  // namespace

// The new content in a file of its own, then ReplaceFileW: the old file is
// untouched until the one step that swaps them.
Status replaceAtOnce(const std::string& path, std::string_view data) {
    auto made = createBeside(path, "novo");
    if (!made) return fail(made.error());
    auto& [h, temp] = *made;
    const std::wstring wideTemp = longPath(temp);
    Status s = writeAll(h.get(), data, temp, true);
    if (s) s = finish(h, temp);
    // ReplaceFileW gives the new file the old one's attributes; not every
    // implementation does (Wine's does not), so they are given first.
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (const DWORD attrs = GetFileAttributesW(longPath(path).c_str()); s && attrs != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesW(wideTemp.c_str(), (attrs & kKept) ? (attrs & kKept) : FILE_ATTRIBUTE_NORMAL);
    }
    if (s && contentReplaceHooks().refuseAtomic) s = fail(systemError("ReplaceFileW", path, ERROR_ACCESS_DENIED));
    if (s && !ReplaceFileW(longPath(path).c_str(), wideTemp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                           nullptr, nullptr)) {
        const DWORD err = GetLastError();
        // Without a backup name this one means the old file is gone already
        // and the new one, complete, kept its own name: it goes in place.
        if (err == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
            MoveFileExW(wideTemp.c_str(), longPath(path).c_str(), MOVEFILE_WRITE_THROUGH)) {
            return {};
        }
        s = fail(systemError("ReplaceFileW", path, err));
    }
    if (!s) {
        h.reset();
        DeleteFileW(wideTemp.c_str());
    }
    return s;
}

namespace {

[[nodiscard]] Result<std::string> readAll(HANDLE h, const std::string& shown) {
    std::string content;
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) return fail(lastSystemError("ReadFile", shown));
        if (n == 0) return content;
        content.append(buf, n);
    }
}

[[nodiscard]] Status rewriteFromStart(HANDLE h, std::string_view data, const std::string& shown, bool hooked) {
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) return fail(lastSystemError("SetFilePointerEx", shown));
    if (Status s = writeAll(h, data, shown, hooked); !s) return s;
    if (!SetEndOfFile(h)) return fail(lastSystemError("SetEndOfFile", shown));
    if (!FlushFileBuffers(h)) return fail(lastSystemError("FlushFileBuffers", shown));
    return {};
}

}  // namespace

// The old content kept in a copy first; the file rewritten through one
// handle; the old content put back through it when the write fails.
Status replaceInPlace(const std::string& path, std::string_view data) {
    UniqueFile file(CreateFileW(longPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return fail(lastSystemError("CreateFileW", path));
    const Result<std::string> old = readAll(file.get(), path);
    if (!old) return fail(old.error());
    auto made = createBeside(path, "copia");
    if (!made) return fail(made.error());
    auto& [copy, copyName] = *made;
    const std::wstring wideCopy = longPath(copyName);
    Status kept = writeAll(copy.get(), *old, copyName, false);
    if (kept) kept = finish(copy, copyName);
    if (!kept) {
        copy.reset();
        DeleteFileW(wideCopy.c_str());
        return kept;
    }
    Status written = rewriteFromStart(file.get(), data, path, true);
    if (!written) {
        if (!rewriteFromStart(file.get(), *old, path, false)) {
            return fail(Error::wrap("conteudo anterior mantido em " + copyName, std::move(written.error())));
        }
    }
    DeleteFileW(wideCopy.c_str());
    return written;
}

