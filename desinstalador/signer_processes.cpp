#include "signer_processes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <set>

#include "logger.h"
#include "base/text.h"

namespace {

// Wordings of taskkill, in English, Portuguese and Spanish, that mean the
// target was not running; compared after normalizeText.
constexpr std::array<std::string_view, 11> kAbsentPhrases = {
    "not found",
    "not running",
    "no process",
    "no instance",
    "no such process",
    "nao foi encontrad",
    "nao encontrad",
    "nao esta em execucao",
    "nenhum",
    "no esta en ejecucion",
    "no se encontro",
};

constexpr std::chrono::seconds kExitWait{2};

char32_t foldAccent(char32_t c) {
    if (c >= 224 && c <= 228) return U'a';
    if (c == 231) return U'c';
    if (c >= 232 && c <= 235) return U'e';
    if (c >= 236 && c <= 239) return U'i';
    if (c == 241) return U'n';
    if (c >= 242 && c <= 246) return U'o';
    if (c >= 249 && c <= 252) return U'u';
    return c;
}

std::string describe(const procInfo& p) { return itoa(p.PID) + " (" + p.Image + ")"; }

// Stops a snapshot's process only while its PID still names it.
void stopOne(const procInfo& p, Logger& log) {
    const Result<bool> ended = procStop(p, kExitWait);
    if (!ended) {
        log.Info("processo " + describe(p) + " ja encerrado: " + ended.error().text());
        return;
    }
    if (!*ended) log.Warn("processo " + describe(p) + " nao confirmou saida em 2s");
    log.Info("processo encerrado: PID " + describe(p));
}

}  // namespace

std::string processKillError::text() const {
    return "falha ao encerrar " + Name + ": " + (Text.empty() ? Err.text() : Text);
}

bool isLauncher(const procInfo& p) { return equalFold(p.Image, kLauncherImage); }

bool isJVM(const procInfo& p) { return p.CommandLine.find(kMainClass) != std::string::npos; }

namespace {

// This program and the processes that started it.
std::set<std::uint32_t> ourLine(const std::vector<procInfo>& snapshot, std::uint32_t self) {
    const auto find = [&snapshot](std::uint32_t pid) -> const procInfo* {
        for (const procInfo& p : snapshot) {
            if (p.PID == pid) return &p;
        }
        return nullptr;
    };
    std::set<std::uint32_t> ours;
    for (const procInfo* p = find(self); p && ours.insert(p->PID).second;) {
        const procInfo* parent = find(p->ParentPID);
        // A parent that started after its child is a later process that
        // took over the PID of the one that ended.
        if (parent && parent->CreationTime > p->CreationTime) break;
        p = parent;
    }
    return ours;
}

}  // namespace

std::vector<procInfo> launcherDescendants(const std::vector<procInfo>& snapshot, std::uint32_t self) {
    const std::set<std::uint32_t> ours = ourLine(snapshot, self);
    // Each process once: found[i] says whether snapshot[i] is in the tree.
    std::vector<bool> found(snapshot.size(), false);
    std::vector<size_t> parents;
    for (size_t i = 0; i < snapshot.size(); ++i) {
        if (isLauncher(snapshot[i]) && !ours.contains(snapshot[i].PID)) parents.push_back(i);
    }
    while (!parents.empty()) {
        const procInfo& parent = snapshot[parents.back()];
        parents.pop_back();
        if (parent.CreationTime == 0) continue;
        for (size_t i = 0; i < snapshot.size(); ++i) {
            const procInfo& p = snapshot[i];
            if (found[i] || p.ParentPID != parent.PID || p.PID == parent.PID || p.CreationTime < parent.CreationTime ||
                isLauncher(p) || ours.contains(p.PID)) {
                continue;
            }
            found[i] = true;
            parents.push_back(i);
        }
    }
    std::vector<procInfo> out;
    for (size_t i = 0; i < snapshot.size(); ++i) {
        if (found[i]) out.push_back(snapshot[i]);
    }
    return out;
}

std::vector<procInfo> signerProcesses(const std::vector<procInfo>& snapshot, std::uint32_t self) {
    const std::set<std::uint32_t> ours = ourLine(snapshot, self);
    std::vector<procInfo> out;
    for (const procInfo& p : snapshot) {
        if ((isLauncher(p) || isJVM(p)) && !ours.contains(p.PID)) out.push_back(p);
    }
    return out;
}

std::string normalizeText(std::string_view text) {
    std::u32string runes = decodeUtf8(text);
    for (char32_t& c : runes) c = foldAccent(lowerRune(c));
    return encodeUtf8(runes);
}

bool killOutcomeIsAbsent(std::string_view output) {
    const std::string normal = normalizeText(output);
    if (normal.empty()) return false;
    for (std::string_view phrase : kAbsentPhrases) {
        if (normal.find(phrase) != std::string::npos) return true;
    }
    return false;
}

bool isKillSuccess(const std::optional<Error>& runError, std::string_view output) {
    return !runError || killOutcomeIsAbsent(output);
}

std::optional<processKillError> runKill(const std::string& name, const ExternalCommand& cmd, Logger& log) {
    // Its output is read from our pipe only: it needs no console, nor the
    // console host process that one would cost.
    const Result<ProcessOutput> run = runProcess(cmd.program, cmd.args, ChildConsole::None);
    std::optional<Error> runError;
    std::string output;
    if (!run) {
        runError = run.error();
    } else {
        output = run->output;
        if (run->exitCode != 0) runError = Error("codigo de saida " + std::to_string(run->exitCode));
    }
    if (isKillSuccess(runError, output)) {
        log.Info((runError ? "processo nao encontrado (ok): " : "processo encerrado: ") + name);
        return std::nullopt;
    }
    std::string detail = trimSpace(output);
    if (detail.empty()) {
        detail = run ? "exit code " + std::to_string(run->exitCode) + " (sem saida)" : runError->text();
    }
    // Each line the tool wrote is a log line of its own, stamped like any other.
    const std::vector<std::string> lines = outputLines(output);
    for (const std::string& line : lines.empty() ? std::vector<std::string>{detail} : lines) {
        log.Warn("falha ao encerrar " + name + ": " + line);
    }
    return processKillError{name, *runError, output, detail};
}

int nativeKillLauncherAndJVM(Logger& log) {
    const Result<std::vector<procInfo>> snapshot = procScan();
    if (!snapshot) {
        log.Warn("varredura nativa de processos falhou: " + snapshot.error().text());
        return 0;
    }
    const std::vector<procInfo> targets = signerProcesses(*snapshot, currentProcessId());
    for (const procInfo& p : targets) stopOne(p, log);
    return static_cast<int>(targets.size());
}

std::vector<processKillError> killProcesses(Logger& log) {
    std::vector<processKillError> errors;
    log.Info(std::string("encerrando processo: ") + kExternalKillName);
    // The tree is read while its launchers still run: once they end, their
    // children's parent PIDs name nothing that can vouch for them.
    const Result<std::vector<procInfo>> before = procScan();
    // Started only for a launcher the list holds: its words for "not found"
    // change with the system's language, and one we do not know would be
    // taken for a launcher that could not be stopped.
    if (before && std::ranges::none_of(*before, isLauncher)) {
        log.Info(std::string("processo nao encontrado (ok): ") + kExternalKillName);
    } else {
        const ExternalCommand taskkill{"taskkill", {"/im", kLauncherImage, "/f"}};
        if (std::optional<processKillError> e = runKill(kExternalKillName, taskkill, log)) errors.push_back(std::move(*e));
    }
    if (before) {
        for (const procInfo& p : launcherDescendants(*before, currentProcessId())) stopOne(p, log);
    }
    log.Info("encerrando processo: JVM org.palvorinte... (varredura nativa)");
    const int count = nativeKillLauncherAndJVM(log);
    log.Info("encerramento nativo: " + itoa(count) + " processo(s) do Corvimbra");
    return errors;
}

std::vector<procInfo> findSignerProcesses() {
    const Result<std::vector<procInfo>> snapshot = procScan();
    if (!snapshot) return {};
    return signerProcesses(*snapshot, currentProcessId());
}

std::vector<procInfo> checkKillProcesses(Logger& log) {
    std::vector<procInfo> listed;
    const Result<std::vector<procInfo>> snapshot = procScan();
    if (!snapshot) {
        log.Warn("falha ao inspecionar processos: " + snapshot.error().text());
        return listed;
    }
    int launchers = 0;
    int jvms = 0;
    for (const procInfo& p : signerProcesses(*snapshot, currentProcessId())) {
        const bool launcher = isLauncher(p);
        const bool jvm = isJVM(p);
        log.Info("  PID " + itoa(p.PID) + " | " + p.Image + " | " + (p.Wow64 ? "32-bit (WOW64)" : "64-bit") + " | " +
                 p.CommandLine);
        launchers += launcher ? 1 : 0;
        jvms += jvm ? 1 : 0;
        listed.push_back(p);
    }
    if (launchers == 0 && jvms == 0) log.Info("nenhum processo do Corvimbra encontrado");
    log.Info("resumo --check-kill: " + itoa(launchers) + " launcher(s), " + itoa(jvms) + " JVM(s)");
    return listed;
}
