#include "relaunch.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "base/paths.h"
#include "base/text.h"
#include "elevated_writes.h"
#include "logger.h"
#include "options.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/private_folder.h"
#include "platform/process_table.h"
#include "platform/system.h"
#include "platform/trust.h"
#include "report.h"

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

// PowerShell's own failures end it with 1; the elevated copy's codes come
// back above this.
constexpr std::uint32_t kStatusOffset = 100;
// Where Start-Process gives no exit code ($null): never the copy's 0.
constexpr std::uint32_t kNoExitCode = 99;

std::string absolute(const std::string& path) {
    if (path.empty()) return path;  // empty means the default, not a path
    Result<std::string> abs = absolutePath(path);
    return abs ? *abs : path;
}

std::string withAbsolutePath(const std::string& arg) {
    const OptionSpec* option = findOption(arg);
    if (!option || !option->path) return arg;
    return std::string(option->name) + absolute(arg.substr(option->name.size()));
}

// The names of the copy's log and report in its own folder.
constexpr const char* kCopyLogName = "desinstalador.log";
constexpr const char* kCopyReportName = "relatorio.json";

// What a copy that wrote into a folder of its own left there: its lines
// follow ours in our log and on our console, and its report becomes the
// user's. Its usual folder first, then the spare ones; a folder is read only
// when no other user could have put it there. Nothing when it has no such
// folder (it wrote our files itself).
std::optional<ExitCode> takeOverCopysFiles(Logger& log, const std::string& runId, ExitCode status,
                                           ReportFile& report) {
    const Result<std::string> base = machineDataFolder();
    if (!base) return std::nullopt;
    std::vector<std::string> folders = {runFolderPath(*base, runId)};
    for (std::string& spare : spareRunFolders(*base, runId)) folders.push_back(std::move(spare));
    std::optional<std::string> refused;
    for (const std::string& folder : folders) {
        if (pathType(folder) != PathType::Folder) continue;
        if (const std::optional<std::string> part = untrustedPart(folder, TrustOwnUser::Yes)) {
            if (!refused) refused = part;
            continue;
        }
        const std::string copyLog = joinPath({folder, kCopyLogName});
        if (pathType(copyLog) == PathType::File) {
            const Result<std::string> lines = readFile(copyLog);
            if (lines) {
                log.Relay(*lines);
            } else {
                log.Error("nao foi possivel ler o log da copia elevada: " + lines.error().text());
            }
        }
        return report.takeOver(joinPath({folder, kCopyReportName}), status, log);
    }
    if (!refused) return std::nullopt;
    log.Error("a pasta da copia elevada pode ser alterada por outros usuarios: " + *refused + "; ignorada");
    return withLateFailure(status);
}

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

std::vector<std::string> elevatedArgs(const std::vector<std::string>& args, const std::string& logPath,
                                      const std::string& userSid, const std::string& runId) {
    std::vector<std::string> out;
    out.reserve(args.size() + 4);
    for (const std::string& a : args) {
        if (a == kElevatedMarker) continue;
        // Whose profile the copy cleans and where it may leave its files are
        // ours to say, never the caller's.
        if (startsWith(a, kForUserOption) || startsWith(a, kRunIdOption)) continue;
        // The log this instance writes stands in for the user's own choice.
        if (!logPath.empty() && startsWith(a, kLogOption)) continue;
        out.push_back(withAbsolutePath(a));
    }
    if (!logPath.empty()) out.push_back(std::string(kLogOption) + absolute(logPath));
    if (!userSid.empty()) out.push_back(std::string(kForUserOption) + userSid);
    if (!runId.empty()) out.push_back(std::string(kRunIdOption) + runId);
    out.emplace_back(kElevatedMarker);
    return out;
}

std::string newRunId() {
    const LocalTime t = localNow();
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d-%u", t.year, t.month, t.day, t.hour, t.minute, t.second,
                  static_cast<unsigned>(currentProcessId()));
    return buf;
}

std::string elevationCommand(const std::string& exePath, const std::vector<std::string>& args) {
    const auto quote = [](const std::string& a) { return powershellQuote(quoteWindowsArg(a)); };
    return "$p = Start-Process -FilePath " + powershellQuote(exePath) + " -ArgumentList @(" +
           join(mapEach(args, quote), ", ") + ") -Verb RunAs -PassThru -Wait -ErrorAction Stop; if ($null -eq $p.ExitCode) { exit " +
           std::to_string(kNoExitCode) + " }; exit (" + std::to_string(kStatusOffset) + " + $p.ExitCode)";
}

ElevationResult rerunElevated(const std::vector<std::string>& args) {
    const Result<std::string> exe = executablePath();
    if (!exe) return {ExitCode::Elevation, Error::wrap("nao foi possivel identificar o executavel", exe.error())};
    const Result<ProcessOutput> ps =
        runProcess("powershell.exe", {"-NoProfile", "-NonInteractive", "-Command", elevationCommand(*exe, args)});
    if (!ps) return {ExitCode::Elevation, Error::wrap("falha ao solicitar elevacao", ps.error())};
    const std::uint32_t status = ps->exitCode;
    if (status >= kStatusOffset && status <= kStatusOffset + static_cast<std::uint32_t>(ExitCode::Elevation)) {
        return {static_cast<ExitCode>(status - kStatusOffset), std::nullopt, true};
    }
    if (status == kNoExitCode) {
        return {ExitCode::PartialFailure, Error("a copia elevada terminou sem informar o codigo de saida"), true};
    }
    if (status >= 1 && status < kStatusOffset) {
        return {ExitCode::Elevation, Error("confirmacao UAC nao realizada: " + trimSpace(ps->output))};
    }
    // A PowerShell that ended well without running the command: nothing was
    // started, and reading that as success would hide it.
    if (status == 0) {
        return {ExitCode::Elevation, Error("powershell.exe terminou sem executar o comando de elevacao")};
    }
    // The status is the copy's 32-bit code plus the offset, wrapped around.
    const long long code = static_cast<long long>(static_cast<std::int32_t>(status)) - kStatusOffset;
    return {ExitCode::PartialFailure, Error("a copia elevada terminou com o codigo " + std::to_string(code)), true};
}

bool mayRelaunch(const Options& o) {
    // A relaunched copy never relaunches again, --no-elevate forbids it, and
    // a dry run needs no rights except on the inspection; isAdmin is asked
    // only when no option has decided.
    if (o.Elevated || (o.DryRun && !o.CheckKill) || o.NoElevate) return false;
    return !isAdmin();
}

bool fromAnotherAccount(const Options& o) {
    return o.Elevated && !o.ForUser.empty() && !equalFold(o.ForUser, currentUserSid());
}

Result<RunFiles> filesOfThisRun(const Options& o) {
    const RunFiles given{o.LogFile, o.ReportFile, {}};
    if (!o.Elevated) return given;
    if (!fromAnotherAccount(o) && (o.RunId.empty() || o.LogFile.empty() || elevatedCreation(o.LogFile))) {
        return given;
    }
    const std::string name = o.RunId.empty() ? newRunId() : o.RunId;
    const auto filesIn = [&o](const std::string& folder, std::string notice) {
        return RunFiles{joinPath({folder, kCopyLogName}),
                        o.ReportFile.empty() ? std::string() : joinPath({folder, kCopyReportName}), std::move(notice)};
    };
    constexpr const char* kNowhere = "a copia elevada nao tem onde gravar log e relatorio com seguranca";
    const Result<std::string> base = machineDataFolder();
    if (!base) return fail(Error::wrap(kNowhere, base.error()));
    const Result<std::string> usual = makeRunFolder(*base, name, o.ForUser);
    if (usual) return filesIn(*usual, "");
    // Any user may make folders in the machine's data folder: ours, made
    // first by someone else, must not stop the copies of every other account.
    const Result<std::string> spare = makeSpareRunFolder(*base, name, o.ForUser);
    if (!spare) return fail(Error::wrap(kNowhere, Error(usual.error().text() + "; " + spare.error().text())));
    return filesIn(*spare, "a pasta das execucoes nao pode ser usada (" + usual.error().text() +
                               "); log e relatorio desta copia em " + *spare);
}

ExitCode relaunchElevated(Logger& log, const std::vector<std::string>& args, ReportFile& report) {
    log.Info("solicitando privilegios de administrador (UAC)...");
    // The elevated copy runs in a console of its own that closes when it
    // ends: what it wrote to our shared log is shown here as well.
    const std::uint64_t logMark = log.Mark();
    const std::string runId = newRunId();
    const ElevationResult r = rerunElevated(elevatedArgs(args, log.LogPath(), currentUserSid(), runId));
    std::optional<ExitCode> tookOver;
    if (r.copyRan) {
        tookOver = takeOverCopysFiles(log, runId, r.status, report);
        if (!tookOver) log.ShowAddedSince(logMark);
    }
    if (!r.error) {
        report.handOver();
        return tookOver.value_or(r.status);
    }
    // PowerShell's message may run over several lines: one log line each.
    for (const std::string& line : outputLines(r.error->text())) log.Error("elevacao: " + line);
    report.end(RunResult::ElevationFailed, r.error->text());
    return r.status;
}
