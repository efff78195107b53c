#include "platform/restart_deletion.h"

#include "base/paths.h"
#include "base/text.h"

namespace {
RestartRegistrationHooks registrationHooks;
}  // namespace

void setRestartRegistrationHooks(RestartRegistrationHooks hooks) { registrationHooks = hooks; }

const RestartRegistrationHooks& restartRegistrationHooks() { return registrationHooks; }

std::string restartRegistrationText(const std::string& path, bool isFolder) {
    std::string text = "\\??\\" + cleanWindowsPath(path);
    if (isFolder && !endsWith(text, "\\")) text += '\\';
    return text;
}
