#include "platform/child_process.h"

#include <windows.h>

#include "base/paths.h"
#include "platform/system.h"
#include "platform/win.h"

namespace {

bool isFile(const std::string& path) {
    const DWORD attrs = GetFileAttributesW(longPath(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool isAbsolute(std::string_view path) {
    const auto sep = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 3 && path[1] == ':' && sep(path[2])) return true;
    return path.size() >= 2 && sep(path[0]) && sep(path[1]);
}

[[nodiscard]] Result<std::string> systemFolder() {
    wchar_t buf[MAX_PATH];
    const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return fail(lastSystemError("GetSystemDirectoryW"));
    return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buf), n));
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

Result<std::string> findProgram(const std::string& name) {
    std::string path = name;
    if (!isAbsolute(name)) {
        const Result<std::string> system = systemFolder();
        if (!system) return fail(Error::wrap("pasta do sistema desconhecida", system.error()));
        const std::string file = endsWith(lower(name), ".exe") ? name : name + ".exe";
        path = equalFold(file, "powershell.exe")
                   ? joinWindowsPath({*system, "WindowsPowerShell", "v1.0", file})
                   : joinWindowsPath({*system, file});
    }
    if (!isFile(path)) return fail("executavel nao encontrado: " + path);
    return path;
}

Result<ProcessOutput> runProcess(const std::string& program, const std::vector<std::string>& args,
                                 ChildConsole console) {
    const Result<std::string> path = findProgram(program);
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
    // Never ours: CREATE_NO_WINDOW gives the child a console of its own without
    // a window, DETACHED_PROCESS none at all; either way it neither pops up nor
    // reads our keyboard.
    const DWORD flags = console == ChildConsole::Hidden ? CREATE_NO_WINDOW : DETACHED_PROCESS;
    if (!CreateProcessW(wide(*path).c_str(), cmd.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &si,
                        &pi)) {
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
