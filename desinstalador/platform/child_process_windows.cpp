#include "platform/child_process.h"

#include <windows.h>

#include "paths.h"
#include "platform/system.h"
#include "platform/win.h"

namespace {

// Only absolute entries count: a relative one (".", "bin") would be resolved
// against the current folder, which the lookup must never search.
bool isAbsoluteEntry(std::string_view dir) {
    const auto sep = [](char c) { return c == '\\' || c == '/'; };
    if (dir.size() >= 3 && dir[1] == ':' && sep(dir[2])) return true;
    return dir.size() >= 2 && sep(dir[0]) && sep(dir[1]);
}

bool isFile(const std::string& path) {
    const DWORD attrs = GetFileAttributesW(longPath(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// A handle the child inherits: the null device for its standard input.
[[nodiscard]] Result<UniqueFile> inheritableNul() {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    UniqueFile h(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0,
                               nullptr));
    if (!h) return fail(lastSystemError("CreateFileW", "NUL"));
    return h;
}

}  // namespace

const char kPathListSeparator = ';';

std::optional<std::string> programInPathEntry(std::string_view entry, const std::string& name) {
    // Entries may be quoted when they hold a ';' or blanks.
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') entry = entry.substr(1, entry.size() - 2);
    if (!isAbsoluteEntry(entry)) return std::nullopt;
    for (const std::string& candidate : {name, name + ".exe"}) {
        std::string path = joinWindowsPath({entry, candidate});
        if (isFile(path)) return path;
    }
    return std::nullopt;
}

Result<ProcessOutput> runProcess(const std::string& program, const std::vector<std::string>& args) {
    const Result<std::string> path = findInPath(program);
    if (!path) return fail(path.error());
    const std::string failedStart = "falha ao iniciar " + *path;

    Result<UniqueFile> nul = inheritableNul();
    if (!nul) return fail(Error::wrap(failedStart, nul.error()));
    HANDLE rawRead = nullptr, rawWrite = nullptr;
    if (!CreatePipe(&rawRead, &rawWrite, nullptr, 0)) {
        return fail(Error::wrap(failedStart, lastSystemError("CreatePipe")));
    }
    UniqueHandle readEnd(rawRead), writeEnd(rawWrite);
    // Only the child's end is inherited; ours stays private so that the read
    // ends when the child (and whatever inherited its end) is gone.
    if (!SetHandleInformation(writeEnd.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        return fail(Error::wrap(failedStart, lastSystemError("SetHandleInformation")));
    }

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul->get();
    si.hStdOutput = writeEnd.get();
    si.hStdError = writeEnd.get();
    std::wstring cmd = wide(windowsCommandLine(*path, args));
    PROCESS_INFORMATION pi{};
    // A console program needs a console of its own: CREATE_NO_WINDOW gives it
    // one without a window, so it neither pops up nor reads our keyboard.
    if (!CreateProcessW(wide(*path).c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &si, &pi)) {
        return fail(Error::wrap(failedStart, lastSystemError("CreateProcessW")));
    }
    UniqueHandle process(pi.hProcess), thread(pi.hThread);
    // Our copy of the write end must go, or the read below never sees the end.
    writeEnd.reset();
    nul->reset();

    ProcessOutput result{0, {}};
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(readEnd.get(), buf, sizeof buf, &n, nullptr) && n > 0) result.output.append(buf, n);

    if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) {
        return fail(Error::wrap("falha ao aguardar " + *path, lastSystemError("WaitForSingleObject")));
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) {
        return fail(Error::wrap("falha ao aguardar " + *path, lastSystemError("GetExitCodeProcess")));
    }
    result.exitCode = code;
    return result;
}
