// Stopping and inspecting the signer's launcher and JVM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/child_process.h"
#include "platform/process_table.h"

class Logger;

inline constexpr const char* kLauncherImage = "corvimbra-tavrek.exe";
inline constexpr const char* kMainClass = "org.palvorinte.signer.tavrek.desktop.Main";
inline constexpr const char* kExternalKillName = "corvimbra-tavrek.exe (taskkill /t)";

// A failed external kill.
struct processKillError {
    std::string Name;  // what was to be stopped
    Error Err;         // the start failure, or the non-zero exit status
    std::string Out;   // the captured output, raw bytes
    std::string Text;  // the detail shown to the user

    std::string text() const;  // "falha ao encerrar " + Name + ": " + (Text or Err's text)
};

// The launcher by its image name, whatever its case; the JVM by the main
// class in its command line, in exactly that case.
bool isLauncher(const procInfo& p);
bool isJVM(const procInfo& p);
// The launchers and JVMs of a snapshot, in its order, leaving out the process
// `self` and the processes that started it: in a relaunch those carry our own
// arguments, which may name the main class (a log called ...desktop.Main.log).
std::vector<procInfo> signerProcesses(const std::vector<procInfo>& snapshot, std::uint32_t self);

// The launchers' descendants in a snapshot: processes whose parent PID is a
// launcher's or a found descendant's and that were created no earlier than
// that parent (a PID recorded as a parent may belong by now to a later
// process; the one it named has ended). A parent whose creation time is
// unknown leads nowhere. Launchers themselves are not listed, nor the
// process `self` and what started it. In the snapshot's order.
std::vector<procInfo> launcherDescendants(const std::vector<procInfo>& snapshot, std::uint32_t self);

// taskkill over the launchers when a snapshot lists one (by image, no /t: it
// follows recorded parent PIDs without asking whether they still name the
// parent); with none listed it is not started and the run logs what a "not
// found" from it logs. Then the launchers' descendants of a snapshot taken
// before it, stopped one at a time with the identity check, then a native
// sweep over what is left. At most one error: the external kill's.
[[nodiscard]] std::vector<processKillError> killProcesses(Logger& log);
// Lists the launchers and JVMs with their counts and returns them; stops
// nothing.
std::vector<procInfo> checkKillProcesses(Logger& log);
// The launchers and JVMs running now, as signerProcesses leaves them: never
// this program nor what started it; nothing when the list cannot be taken.
std::vector<procInfo> findSignerProcesses();

// An external command, prepared: program name and arguments.
struct ExternalCommand {
    std::string program;
    std::vector<std::string> args;
};
// Nothing when the command succeeded or its output says the target was not
// running.
[[nodiscard]] std::optional<processKillError> runKill(const std::string& name, const ExternalCommand& cmd, Logger& log);
// runError: the start failure, or the non-zero exit status as an error.
bool isKillSuccess(const std::optional<Error>& runError, std::string_view output);
bool killOutcomeIsAbsent(std::string_view output);
// Lower case and the Latin-1 accents folded, taken as UTF-8 (invalid bytes
// become U+FFFD, which no phrase contains).
std::string normalizeText(std::string_view text);
// Terminates every launcher and JVM of a fresh snapshot, each once and only
// while its PID still names it; returns how many it found.
int nativeKillLauncherAndJVM(Logger& log);
