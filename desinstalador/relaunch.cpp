#include "relaunch.h"

#include <string_view>

#include "platform/child_process.h"
#include "platform/system.h"
#include "text.h"

namespace {

// PowerShell ends a single-quoted string at any of these, and reads each one
// doubled as one literal character of the same kind.
constexpr std::string_view kSingleQuotes[] = {
    "'",
    "\xE2\x80\x98",  // U+2018
    "\xE2\x80\x99",  // U+2019
    "\xE2\x80\x9A",  // U+201A
    "\xE2\x80\x9B",  // U+201B
};

}  // namespace

std::string powershellQuote(const std::string& s) {
    std::string out = "'";
    for (size_t i = 0; i < s.size();) {
        size_t len = 1;
        for (std::string_view q : kSingleQuotes) {
            if (std::string_view(s).substr(i, q.size()) == q) {
                out += q;  // doubled: the copy below is the second one
                len = q.size();
                break;
            }
        }
        out.append(s, i, len);
        i += len;
    }
    out += "'";
    return out;
}

std::string elevationCommand(const std::string& exePath, const std::vector<std::string>& args) {
    return "Start-Process -FilePath " + powershellQuote(exePath) + " -ArgumentList @(" +
           join(mapEach(args, powershellQuote), ", ") + ") -Verb RunAs -PassThru -Wait";
}

ElevationResult rerunElevated(const std::vector<std::string>& args) {
    const Result<std::string> exe = executablePath();
    if (!exe) return {3, Error::wrap("nao foi possivel identificar o executavel", exe.error())};
    const Result<ProcessOutput> ps =
        runProcess("powershell.exe", {"-NoProfile", "-NonInteractive", "-Command", elevationCommand(*exe, args)});
    if (!ps) return {3, Error::wrap("falha ao solicitar elevacao", ps.error())};
    // -Wait: PowerShell ends only after the elevated copy, whose own exit code
    // is not passed on.
    if (ps->exitCode != 0) return {3, Error("confirmacao UAC nao realizada: " + trimSpace(ps->output))};
    return {};
}
