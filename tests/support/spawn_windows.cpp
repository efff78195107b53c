#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <thread>

#include "platform/child_process.h"
#include "platform/win.h"
#include "support.h"
#include "unix_side.h"

namespace {

// Windows compares variable names without regard to case.
struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    }
};

std::wstring environmentBlock(const SpawnOptions& opts) {
    std::map<std::wstring, std::wstring, NoCase> vars;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
        const std::wstring entry(p);
        const size_t eq = entry.find(L'=', 1);  // "=C:=C:\x" entries start with '='
        if (eq == std::wstring::npos) continue;
        vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
    for (const auto& [name, value] : opts.env) {
        if (value) vars[wide(name)] = wide(*value);
        else vars.erase(wide(name));
    }
    std::wstring out;
    for (const auto& [name, value] : vars) out += name + L"=" + value + L'\0';
    out += L'\0';
    return out;
}

std::string drain(HANDLE h) {
    std::string s;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
    CloseHandle(h);
    return s;
}

struct PipePair {
    HANDLE read = nullptr, write = nullptr;
    // The child's end is inheritable, ours is not.
    explicit PipePair(bool childReads) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        CreatePipe(&read, &write, &sa, 0);
        SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
    }
};

// The limited token of this (elevated) process: Wine gives it through
// TokenLinkedToken, and everything started with it sees TokenElevation 0.
HANDLE limitedToken() {
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return nullptr;
    TOKEN_LINKED_TOKEN linked{};
    DWORD len = 0;
    const BOOL ok = GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &len);
    CloseHandle(own);
    return ok ? linked.LinkedToken : nullptr;
}

PROCESS_INFORMATION start(const std::string& exe, const std::vector<std::string>& args, const SpawnOptions& opts,
                          HANDLE in, HANDLE out, HANDLE err) {
    std::wstring cmd = wide(windowsCommandLine(exe, args));
    std::wstring env = environmentBlock(opts);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW;
    const std::wstring cwd = wide(opts.cwd);
    const wchar_t* dir = cwd.empty() ? nullptr : cwd.c_str();
    BOOL ok;
    if (opts.limited) {
        HANDLE token = limitedToken();
        ok = token && CreateProcessAsUserW(token, wide(exe).c_str(), cmd.data(), nullptr, nullptr, TRUE, flags,
                                           env.data(), dir, &si, &pi);
        if (token) CloseHandle(token);
    } else {
        ok = CreateProcessW(wide(exe).c_str(), cmd.data(), nullptr, nullptr, TRUE, flags, env.data(), dir, &si, &pi);
    }
    if (!ok) pi = PROCESS_INFORMATION{};
    return pi;
}

}  // namespace

SpawnResult spawnProgram(const std::string& exe, const std::vector<std::string>& args, const SpawnOptions& opts) {
    PipePair in(true), out(false), err(false);
    PROCESS_INFORMATION pi = start(exe, args, opts, in.read, out.write, err.write);
    CloseHandle(in.read);
    CloseHandle(out.write);
    CloseHandle(err.write);
    SpawnResult r;
    std::thread feeder([&] {
        if (opts.whileRunning && pi.hProcess) opts.whileRunning(pi.dwProcessId);
        DWORD n = 0;
        if (!opts.input.empty()) WriteFile(in.write, opts.input.data(), static_cast<DWORD>(opts.input.size()), &n, nullptr);
        CloseHandle(in.write);
    });
    std::thread errReader([&] { r.err = drain(err.read); });
    r.out = drain(out.read);
    errReader.join();
    feeder.join();
    if (!pi.hProcess) {
        r.err += "spawnProgram: could not start " + exe;
        return r;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    r.exitCode = static_cast<int>(code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return r;
}

void killProcess(std::uint32_t pid) {
    const UniqueHandle h(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    if (!h) return;
    TerminateProcess(h.get(), 1);
    WaitForSingleObject(h.get(), 5000);
}

ChildProcess::ChildProcess(const std::string& exe, const std::vector<std::string>& args, const SpawnOptions& opts) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr);
    PROCESS_INFORMATION pi = start(exe, args, opts, nul, nul, nul);
    CloseHandle(nul);
    if (pi.hThread) CloseHandle(pi.hThread);
    pid_ = pi.dwProcessId;
    handle_ = reinterpret_cast<std::intptr_t>(pi.hProcess);
}

ChildProcess::~ChildProcess() {
    kill();
    if (handle_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool ChildProcess::running() {
    return handle_ && WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), 0) == WAIT_TIMEOUT;
}

void ChildProcess::kill() {
    if (!running()) return;
    TerminateProcess(reinterpret_cast<HANDLE>(handle_), 1);
    WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), 5000);
}

void setUnixMode(const std::string& path, unsigned mode) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%o", mode);
    const std::string marker = path + ".mode-set";
    ASSERT_TRUE(runUnixShell("chmod " + std::string(octal) + " " + shellQuote(unixPath(path)), marker)) << path;
    DeleteFileW(wide(marker).c_str());
}

// The test prefix's wine-run tells Wine to start a real program of that name
// in the system folder (its own placeholder still gives the built-in one).
SystemToolStandIn::SystemToolStandIn(const std::string& helper, const std::string& tool) {
    const Result<std::string> system = findProgram(tool);
    if (!system) throw std::runtime_error(system.error().text());
    path_ = *system;
    aside_ = path_ + ".original";
    std::filesystem::rename(fsPath(path_), fsPath(aside_));
    std::filesystem::copy_file(fsPath(helperPath(helper)), fsPath(path_));
}

SystemToolStandIn::~SystemToolStandIn() {
    std::error_code ec;
    std::filesystem::remove(fsPath(path_), ec);
    std::filesystem::rename(fsPath(aside_), fsPath(path_), ec);
}
