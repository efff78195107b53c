// Stopping and inspecting the signer's launcher and JVM.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "proc.h"
#include "subprocess.h"

class Logger;

inline constexpr const char* kLauncherImage = "corvimbra-tavrek.exe";
inline constexpr const char* kMainClass = "org.palvorinte.signer.tavrek.desktop.Main";
inline constexpr const char* kExternalKillName = "corvimbra-tavrek.exe (taskkill /t)";

struct processKillError {
    std::string Name;
    Error Err;
    std::string Out;
    std::string Text;

    std::string text() const;  // "falha ao encerrar " + Name + ": " + (Text or Err's text)
};

bool isLauncher(const procInfo& p);
bool isJVM(const procInfo& p);

std::vector<processKillError> killProcesses(Logger& log);
void checkKillProcesses(Logger& log);

// An external command, prepared: program name and arguments.
struct ExternalCommand {
    std::string program;
    std::vector<std::string> args;
};
std::optional<processKillError> runKill(const std::string& name, const ExternalCommand& cmd, Logger& log);
// runError: the start failure, or the non-zero exit status as an error.
bool isKillSuccess(const std::optional<Error>& runError, std::string_view output);
bool killOutcomeIsAbsent(std::string_view output);
std::string normalizeText(std::string_view text);
int nativeKillLauncherAndJVM(Logger& log);
