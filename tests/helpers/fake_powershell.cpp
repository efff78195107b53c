// Stands in for powershell.exe in the tests of the elevated relaunch; copied
// as "powershell.exe" into a folder placed first on PATH.
//
// It writes its raw command line to the file named by FAKE_POWERSHELL_RECORD
// and then, as FAKE_POWERSHELL_MODE asks:
//   "decline"  prints what a refused elevation prompt leaves and exits 1;
//   otherwise  reads the Start-Process text of -Command, starts that program
//              with those arguments (on Windows with the full token, as the
//              prompt would), waits, appends the program and arguments it
//              started and the child's exit code to the record, and exits 0
//              whatever that code was.
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/system.h"
#ifdef _WIN32
#include "platform/win.h"
#else
extern char** environ;
#endif

namespace {

struct Invocation {
    std::string raw;
    std::vector<std::string> args;
};

struct StartRequest {
    std::string file;
    std::vector<std::string> args;
};

#ifdef _WIN32

Invocation invocation(int, char**) {
    Invocation inv{narrow(GetCommandLineW()), {}};
    int n = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &n);
    for (int i = 1; wargv && i < n; ++i) inv.args.push_back(narrow(wargv[i]));
    LocalFree(wargv);
    return inv;
}

// The token the elevation prompt would give: our own when it is elevated,
// else the full token linked to our limited one.
HANDLE fullToken() {
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY, &own)) {
        return nullptr;
    }
    TOKEN_ELEVATION elevation{};
    DWORD len = 0;
    if (GetTokenInformation(own, TokenElevation, &elevation, sizeof elevation, &len) && elevation.TokenIsElevated) {
        return own;
    }
    TOKEN_LINKED_TOKEN linked{};
    const BOOL ok = GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &len);
    CloseHandle(own);
    return ok ? linked.LinkedToken : nullptr;
}

// The elevated copy gets a console of its own and nothing of ours: its
// standard streams go to the null device.
int startAndWait(const StartRequest& req) {
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    UniqueFile nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                 OPEN_EXISTING, 0, nullptr));
    UniqueHandle token(fullToken());
    if (!nul || !token) return -1;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = nul.get();
    std::wstring cmd = wide(windowsCommandLine(req.file, req.args));
    PROCESS_INFORMATION pi{};
    if (!CreateProcessAsUserW(token.get(), wide(req.file).c_str(), cmd.data(), nullptr, nullptr, TRUE,
                              CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        return -1;
    }
    UniqueHandle process(pi.hProcess), thread(pi.hThread);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    return static_cast<int>(code);
}

#else

Invocation invocation(int argc, char** argv) {
    Invocation inv;
    for (int i = 1; i < argc; ++i) inv.args.emplace_back(argv[i]);
    inv.raw = windowsCommandLine(argv[0], inv.args);
    return inv;
}

// Natively the copy runs as whoever runs us: a user cannot become root again.
int startAndWait(const StartRequest& req) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", O_RDWR, 0);
    std::vector<char*> argv{const_cast<char*>(req.file.c_str())};
    for (const std::string& a : req.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, req.file.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#endif

bool consume(std::string_view& s, std::string_view prefix) {
    if (s.substr(0, prefix.size()) != prefix) return false;
    s.remove_prefix(prefix.size());
    return true;
}

// Undoes PowerShell's single-quoted string: a quote character (ASCII or
// typographic) doubled is one literal quote, alone it ends the string.
std::optional<std::string> unquote(std::string_view& s) {
    static constexpr std::string_view quotes[] = {"'", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A",
                                                  "\xE2\x80\x9B"};
    if (!consume(s, "'")) return std::nullopt;
    std::string out;
    while (!s.empty()) {
        bool quote = false;
        for (std::string_view q : quotes) {
            if (!consume(s, q)) continue;
            if (!consume(s, q)) return out;
            out += q;
            quote = true;
            break;
        }
        if (!quote) {
            out += s.front();
            s.remove_prefix(1);
        }
    }
    return std::nullopt;
}

std::optional<StartRequest> parseStartProcess(std::string_view s) {
    StartRequest req;
    if (!consume(s, "Start-Process -FilePath ")) return std::nullopt;
    std::optional<std::string> file = unquote(s);
    if (!file || !consume(s, " -ArgumentList @(")) return std::nullopt;
    req.file = *file;
    if (s.substr(0, 1) != ")") {
        do {
            std::optional<std::string> arg = unquote(s);
            if (!arg) return std::nullopt;
            req.args.push_back(*arg);
        } while (consume(s, ", "));
    }
    if (!consume(s, ") -Verb RunAs -PassThru -Wait") || !s.empty()) return std::nullopt;
    return req;
}

std::string printed(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& a : items) s += std::to_string(a.size()) + ":" + a + "\n";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const Invocation inv = invocation(argc, argv);
    const std::string recordPath = getEnv("FAKE_POWERSHELL_RECORD");
    std::string record = inv.raw + "\n";
    if (!recordPath.empty()) (void)writeFile(recordPath, record);

    if (getEnv("FAKE_POWERSHELL_MODE") == "decline") {
        writeStdout("\r\n  Start-Process : A operacao foi cancelada pelo usuario.\r\n");
        writeStderr("  + CategoryInfo : InvalidOperation\r\n\r\n");
        return 1;
    }
    const std::vector<std::string> expected = {"-NoProfile", "-NonInteractive", "-Command"};
    std::optional<StartRequest> req;
    if (inv.args.size() == 4 && std::vector<std::string>(inv.args.begin(), inv.args.begin() + 3) == expected) {
        req = parseStartProcess(inv.args[3]);
    }
    if (!req) {
        writeStderr("fake powershell: unexpected command line: " + inv.raw + "\n");
        return 2;
    }
    std::vector<std::string> started{req->file};
    started.insert(started.end(), req->args.begin(), req->args.end());
    record += printed(started);
    const int code = startAndWait(*req);
    record += "exit: " + std::to_string(code) + "\n";
    if (!recordPath.empty()) (void)writeFile(recordPath, record);
    return 0;
}
