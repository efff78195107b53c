// Values that start programs at logon: Run and RunOnce of a hive, in both
// registry views. One that starts the signer is a "regvalue" candidate;
// removing it removes its StartupApproved mirror (where Explorer keeps
// whether the entry is on) of the same name as well.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "candidate.h"
#include "command_rule.h"
#include "base/error.h"
#include "platform/registry.h"
#include "registry_scan.h"

struct LogonKey {
    std::string_view path;    // below the hive
    std::string_view mirror;  // the StartupApproved key of its values; empty when none
};
// A 32-bit program's Run value lies under WOW6432Node and is mirrored under
// Run32; RunOnce values run once and have no mirror.
inline constexpr LogonKey kLogonKeys[] = {
    {"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
     "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"},
    {"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run",
     "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32"},
    {"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", ""},
    {"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce", ""},
};

// Where Explorer keeps whether each shortcut of a hive's StartUp folder is
// on: one value per shortcut, named as its file.
inline constexpr LogonKey kStartupFolderMirror = {
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder", ""};

// One logon value as read: its path as candidates show it (the hive's shown
// name, the key, the value's name) and the command it holds.
struct LogonValue {
    std::string path;
    std::string command;

    bool operator==(const LogonValue&) const = default;
};

// Every text value of the logon keys of one hive; a key that cannot be opened
// gives nothing, and one that cannot be listed (a value's name that does not
// read back whole among them) is added to `unlisted`.
std::vector<LogonValue> readLogonValues(RegistryBackend& reg, const HiveView& view, UnlistedKeys* unlisted = nullptr);

// The values whose command starts the signer, as candidates.
std::vector<Candidate> logonCandidates(const std::vector<LogonValue>& values, const CommandContext& ctx);

// A StartUp folder and its hive's StartupFolder mirror: the key as candidates
// show it and the names of its values.
struct StartupMirror {
    std::string folder;
    std::string key;
    std::vector<std::string> names;
};
// The names of the StartupFolder mirror's values of one hive; none when the
// key cannot be opened or listed.
std::vector<std::string> readStartupMirror(RegistryBackend& reg, const HiveView& view);
// The mirror's key of a hive as candidates show it.
std::string startupMirrorKey(const HiveView& view);
// The mirror values of the shortcuts among `found` that lie in the mirror's
// StartUp folder, as "regvalue" candidates: they go with the shortcut, and
// are kept with it (its protection is theirs).
std::vector<Candidate> startupMirrorCandidates(const std::vector<Candidate>& found, const StartupMirror& mirror);

// Deletes the value a "regvalue" candidate names, and its mirror; another
// user's hive is loaded for it when the user is not logged on. A value
// already gone is deleted.
[[nodiscard]] Status deleteLogonValue(RegistryBackend& reg, const Candidate& c);
