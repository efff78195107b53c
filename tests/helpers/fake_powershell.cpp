// Stands in for powershell.exe in the tests of the elevated relaunch; copied
// as "powershell.exe" into a folder placed first on PATH.
//
// It does what the real one does with our command, no more: Start-Process
// joins the -ArgumentList elements with single blanks and quotes none of
// them, and the elevation starts the program with that command line in the
// system folder (C:\windows\system32; "/" natively), with the full token.
//
// It writes its raw command line to the file named by FAKE_POWERSHELL_RECORD
// and then, as FAKE_POWERSHELL_MODE asks:
//   "decline"    prints what a refused elevation prompt leaves and exits 1;
//   "ignore"     exits 0 and does nothing, as Wine's own stub does;
//   "extra-arg"  adds the element "--desconhecido" to the list;
//   "other-account" runs the copy as if the prompt had elevated it under
//                another account: the copy's "--for-user=" (added where
//                there are no SIDs) names one that is not its own
//                (FAKE_POWERSHELL_OTHER_SID);
//   "abnormal"   terminates the copy as soon as it has started;
//   "no-exit-code" runs the copy and ends as the command does when
//                PowerShell learnt no exit code (99);
//   otherwise    runs the command as it is.
// When it starts the copy, it appends to the record the command line it
// built, the arguments that the copy reads back from it (one per line as
// "<byte length>:<text>", the program first) and the copy's exit code, and
// exits, as the command says, with 100 plus that code.
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/system.h"
#include "support.h"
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
    std::vector<std::string> elements;
};

#ifdef _WIN32

std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> out;
    int n = 0;
    wchar_t** wargv = CommandLineToArgvW(wide(line).c_str(), &n);
    for (int i = 0; wargv && i < n; ++i) out.push_back(narrow(wargv[i]));
    LocalFree(wargv);
    return out;
}

Invocation invocation(int, char**) {
    Invocation inv{narrow(GetCommandLineW()), splitCommandLine(narrow(GetCommandLineW()))};
    if (!inv.args.empty()) inv.args.erase(inv.args.begin());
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
std::optional<long long> startAndWait(const std::string& file, const std::string& commandLine, bool abnormal) {
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    UniqueFile nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                 OPEN_EXISTING, 0, nullptr));
    UniqueHandle token(fullToken());
    if (!nul || !token) return std::nullopt;
    wchar_t system[MAX_PATH];
    if (GetSystemDirectoryW(system, MAX_PATH) == 0) return std::nullopt;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = nul.get();
    std::wstring cmd = wide(commandLine);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessAsUserW(token.get(), wide(file).c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                              nullptr, system, &si, &pi)) {
        return std::nullopt;
    }
    UniqueHandle process(pi.hProcess), thread(pi.hThread);
    if (abnormal) TerminateProcess(process.get(), 0xC0000005);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    return static_cast<std::int32_t>(code);  // PowerShell's ExitCode is an Int32
}

#else

// CommandLineToArgvW's rules for the arguments after the program name.
std::vector<std::string> splitArguments(std::string_view s) {
    std::vector<std::string> out;
    size_t i = 0;
    for (;;) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i == s.size()) return out;
        std::string arg;
        bool quoted = false;
        for (; i < s.size() && (quoted || (s[i] != ' ' && s[i] != '\t')); ++i) {
            size_t backslashes = 0;
            while (i < s.size() && s[i] == '\\') ++backslashes, ++i;
            if (i < s.size() && s[i] == '"') {
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2) {
                    arg += '"';
                } else if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
                    arg += '"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
            } else {
                arg.append(backslashes, '\\');
                if (i == s.size()) break;
                if (!quoted && (s[i] == ' ' || s[i] == '\t')) break;
                arg += s[i];
            }
        }
        out.push_back(std::move(arg));
    }
}

// The program name, quoted with nothing escaped inside, then the arguments.
std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> out;
    size_t end = 0;
    if (line.starts_with('"')) {
        end = line.find('"', 1);
        out.push_back(line.substr(1, end == std::string::npos ? std::string::npos : end - 1));
        end = end == std::string::npos ? line.size() : end + 1;
    } else {
        end = line.find_first_of(" \t");
        if (end == std::string::npos) end = line.size();
        out.push_back(line.substr(0, end));
    }
    for (std::string& a : splitArguments(std::string_view(line).substr(end))) out.push_back(std::move(a));
    return out;
}

Invocation invocation(int argc, char** argv) {
    Invocation inv;
    for (int i = 1; i < argc; ++i) inv.args.emplace_back(argv[i]);
    inv.raw = windowsCommandLine(argv[0], inv.args);
    return inv;
}

// Natively the copy runs as whoever runs us: a user cannot become root again.
std::optional<long long> startAndWait(const std::string& file, const std::string& commandLine, bool abnormal) {
    const std::vector<std::string> args = splitCommandLine(commandLine);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_addchdir_np(&fa, "/");
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, file.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return std::nullopt;
    if (abnormal) ::kill(pid, SIGKILL);
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return std::nullopt;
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

std::optional<StartRequest> parseCommand(std::string_view s) {
    StartRequest req;
    if (!consume(s, "$p = Start-Process -FilePath ")) return std::nullopt;
    std::optional<std::string> file = unquote(s);
    if (!file || !consume(s, " -ArgumentList @(")) return std::nullopt;
    req.file = *file;
    if (s.substr(0, 1) != ")") {
        do {
            std::optional<std::string> element = unquote(s);
            if (!element) return std::nullopt;
            req.elements.push_back(*element);
        } while (consume(s, ", "));
    }
    if (!consume(s, ") -Verb RunAs -PassThru -Wait -ErrorAction Stop; if ($null -eq $p.ExitCode) { exit 99 }; exit (100 + $p.ExitCode)") || !s.empty()) {
        return std::nullopt;
    }
    return req;
}

}  // namespace

int main(int argc, char** argv) {
    const Invocation inv = invocation(argc, argv);
    const std::string recordPath = getEnv("FAKE_POWERSHELL_RECORD");
    const std::string mode = getEnv("FAKE_POWERSHELL_MODE");
    std::string record = inv.raw + "\n";
    if (!recordPath.empty()) (void)writeFile(recordPath, record);

    if (mode == "decline") {
        writeStdout("\r\n  Start-Process : A operacao foi cancelada pelo usuario.\r\n");
        writeStderr("  + CategoryInfo : InvalidOperation\r\n\r\n");
        return 1;
    }
    if (mode == "ignore") return 0;
    const std::vector<std::string> expected = {"-NoProfile", "-NonInteractive", "-Command"};
    std::optional<StartRequest> req;
    if (inv.args.size() == 4 && std::vector<std::string>(inv.args.begin(), inv.args.begin() + 3) == expected) {
        req = parseCommand(inv.args[3]);
    }
    if (!req) {
        writeStderr("fake powershell: unexpected command line: " + inv.raw + "\n");
        return 1;
    }
    if (mode == "extra-arg") req->elements.push_back("--desconhecido");
    if (mode == "other-account") {
        std::erase_if(req->elements, [](const std::string& e) { return e.starts_with("--for-user="); });
        req->elements.push_back("--for-user=" + getEnv("FAKE_POWERSHELL_OTHER_SID"));
    }
    // Start-Process: the path quoted, the elements as they are, one blank apart.
    std::string commandLine = "\"" + req->file + "\"";
    for (const std::string& e : req->elements) commandLine += " " + e;
    record += "started: " + commandLine + "\n";
    record += lengthPrefixed(splitCommandLine(commandLine));
    const std::optional<long long> code = startAndWait(req->file, commandLine, mode == "abnormal");
    if (!code) {
        writeStderr("Start-Process : o programa nao pode ser iniciado\n");
        return 1;
    }
    record += "exit: " + std::to_string(*code) + "\n";
    if (!recordPath.empty()) (void)writeFile(recordPath, record);
    // As when Start-Process hands back a process object without its code.
    if (mode == "no-exit-code") return 99;
    return static_cast<int>(100 + *code);
}
