// The firewall's rules that let the signer's programs through. They are only
// named: the firewall service owns their store, and the rules its prompt
// makes share one name across programs, so a rule cannot be told by name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "platform/registry_values.h"

// Below HKLM: one text value per rule.
inline constexpr std::string_view kFirewallRulesKey =
    "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules";

// The value of `field` in a rule string ("v2.30|Action=Allow|App=C:\x.exe|Name=X|"),
// case ignored in the field's name; empty when absent.
std::string ruleField(std::string_view rule, std::string_view field);

// The program is the signer's: its file name is one of the signer's program
// names, or it lies inside a folder detection found. Variables in it
// (%ProgramFiles%) are expanded first.
bool isSignerProgram(const std::string& program, const StringList& programNames, const StringList& foundFolders);
// The signer's program names: the configured file names that carry the
// product's name (the Java tools beside them are every Java's).
StringList signerProgramNames(const Config& cfg);

// One warning per rule whose App= is the signer's.
StringList firewallWarnings(const std::vector<TextValue>& rules, const StringList& programNames,
                            const StringList& foundFolders);
