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
// Folders of a stock Windows 10 or 11 directly under the detection roots:
// Program Files and Program Files (x86), ProgramData, and a profile's AppData
// (Temp, Packages). No Microsoft page lists what a clean installation holds
// there: these are the names known from stock installations, not copied from
// one listing. Those a Microsoft page names were checked against it: Common
// Files and WindowsApps in the KNOWNFOLDERID reference, ModifiableWindowsApps
// in desktop6:MutablePackageDirectory, ssh in "OpenSSH Server configuration"
// (%programdata%\ssh), and the compatibility junctions of ProgramData
// (Application Data, Desktop, Documents, Start Menu, Templates) in "Junction
// Points" of the Volume Shadow Copy documentation.
inline constexpr std::string_view kSystemFolders[] = {
    // Program Files and Program Files (x86)
    "Windows", "Microsoft", "Common Files", "WindowsApps", "Windows NT", "Windows Defender", "WindowsPowerShell",
    "Internet Explorer", "Microsoft.NET", "ModifiableWindowsApps", "Microsoft Update Health Tools",
    "Windows Defender Advanced Threat Protection", "Windows Mail", "Windows Media Player",
    "Windows Multimedia Platform", "Windows Photo Viewer", "Windows Portable Devices", "Windows Security",
    "Windows Sidebar", "Uninstall Information", "Reference Assemblies", "MSBuild",
    // ProgramData
    "Package Cache", "Packages", "regid.1991-06.com.microsoft", "SoftwareDistribution", "ssh", "USOPrivate",
    "USOShared", "WindowsHolographicDevices", "Application Data", "Desktop", "Documents", "Start Menu", "Templates",
    // AppData
    "Temp",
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
