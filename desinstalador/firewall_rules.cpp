#include "firewall_rules.h"

#include <algorithm>

#include "base/paths.h"
#include "platform/files.h"
#include "platform/system.h"
#include "profiles.h"
#include "base/text.h"

std::string ruleField(std::string_view rule, std::string_view field) {
    std::size_t start = 0;
    while (start <= rule.size()) {
        std::size_t end = rule.find('|', start);
        if (end == std::string_view::npos) end = rule.size();
        const std::string_view part = rule.substr(start, end - start);
        const std::size_t eq = part.find('=');
        if (eq != std::string_view::npos && equalFold(part.substr(0, eq), field)) return std::string(part.substr(eq + 1));
        start = end + 1;
    }
    return {};
}

bool isSignerProgram(const std::string& program, const StringList& programNames, const StringList& foundFolders) {
    if (program.empty()) return false;
    const std::string path = expandVariables(program, [](std::string_view name) { return getEnv(std::string(name)); });
    const std::size_t slash = path.find_last_of("\\/");
    const std::string_view file = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    if (std::ranges::any_of(programNames, [&](const std::string& n) { return !n.empty() && equalFold(n, file); })) return true;
    return std::ranges::any_of(foundFolders, [&](const std::string& folder) { return isWithin(path, folder); });
}

StringList signerProgramNames(const Config& cfg) {
    StringList names;
    for (const std::string& name : cfg.FileNames) {
        if (endsWith(lower(name), ".exe") && containsAnyFold(name, cfg.DirPatterns)) names.push_back(name);
    }
    return names;
}

StringList firewallWarnings(const std::vector<TextValue>& rules, const StringList& programNames,
                            const StringList& foundFolders) {
    StringList warnings;
    for (const TextValue& rule : rules) {
        const std::string app = ruleField(rule.text, "App");
        if (!isSignerProgram(app, programNames, foundFolders)) continue;
        warnings.push_back("regra do firewall \"" + ruleField(rule.text, "Name") + "\" (" + rule.name + ") libera " + app +
                           ", programa do Corvimbra Tavrek; remova-a no Firewall do Windows se ele nao for mais usado (este "
                           "programa nao altera as regras do firewall)");
    }
    return warnings;
}
