// Target lists that would make the system's own folders or keys candidates:
// one slip in a fleet's alvos.json ("Microsoft" among the registry keys, one
// letter among the folder patterns) would otherwise remove parts of Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "config.h"

// Keys directly below a software root that belong to the system.
inline constexpr std::string_view kSystemSoftwareKeys[] = {"Microsoft", "Classes", "Policies", "WOW6432Node"};
// Folders of a stock installation directly under the detection roots
// (Program Files, ProgramData, AppData).
inline constexpr std::string_view kSystemFolders[] = {
    "Windows",           "Microsoft",       "Common Files",        "WindowsApps", "Windows NT",
    "Windows Defender",  "WindowsPowerShell", "Internet Explorer", "Microsoft.NET", "Package Cache",
    "Packages",          "Temp",
};
// Start Menu groups of a stock installation.
inline constexpr std::string_view kSystemStartMenuGroups[] = {
    "Accessibility",  "Accessories",        "Administrative Tools", "Maintenance",
    "System Tools",   "Windows PowerShell", "Windows Accessories",  "Windows Administrative Tools",
    "Windows System", "Windows Tools",      "Windows Ease of Access",
};

// The first entry of `registryKeys`, `dirPatterns` or `startMenuGroupPatterns`
// that names a system key or would match a system folder or group, as an
// error naming the key, the entry and what it would take; nothing when there
// is none.
std::optional<Error> tooBroadEntry(const Config& cfg);
