// The firewall's rules that let the signer's programs through. They are only
// named: the firewall service owns their store, and the rules its prompt
// makes share one name across programs, so a rule cannot be told by name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command_rule.h"
#include "platform/registry_values.h"

// Below HKLM: one text value per rule.
inline constexpr std::string_view kFirewallRulesKey =
    "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules";

// The value of `field` in a rule string ("v2.30|Action=Allow|App=C:\x.exe|Name=X|"),
// case ignored in the field's name; empty when absent.
std::string ruleField(std::string_view rule, std::string_view field);

// One warning per rule whose App= starts the signer by the command rule:
// one of its program names, or a program inside a folder detection found.
std::vector<std::string> firewallWarnings(const std::vector<TextValue>& rules, const CommandContext& ctx);
