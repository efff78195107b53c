// Placeholder until this unit is written; replaced by its owner.
#include "process.h"
std::string processKillError::text() const { return {}; }
bool isLauncher(const procInfo&) { return false; }
bool isJVM(const procInfo&) { return false; }
std::vector<processKillError> killProcesses(Logger&) { return {}; }
void checkKillProcesses(Logger&) {}
// An empty optional, the form that carries no error.
std::optional<processKillError> runKill(const std::string&, const ExternalCommand&, Logger&) { return {}; }
bool isKillSuccess(const std::optional<Error>&, std::string_view) { return false; }
bool killOutcomeIsAbsent(std::string_view) { return false; }
// The result is an owned copy with the text unchanged, so it stays valid after the viewed
// characters are gone.
std::string normalizeText(std::string_view t) { return std::string(t); }
int nativeKillLauncherAndJVM(Logger&) { return 0; }
