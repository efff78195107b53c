#include "pending.h"

#include "paths.h"
#include "text.h"

std::string rebootRegistrationText(const std::string& path, bool isFolder) {
    std::string text = "\\??\\" + cleanWindowsPath(path);
    if (isFolder && !endsWith(text, "\\")) text += '\\';
    return text;
}
