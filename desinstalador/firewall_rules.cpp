#include "firewall_rules.h"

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

std::vector<std::string> firewallWarnings(const std::vector<TextValue>& rules, const CommandContext& ctx) {
    std::vector<std::string> warnings;
    for (const TextValue& rule : rules) {
        const std::string app = ruleField(rule.text, "App");
        // App= is a program's path, never a command line: quoted whole.
        if (app.empty() || !startsSigner("\"" + app + "\"", ctx)) continue;
        warnings.push_back("regra do firewall \"" + ruleField(rule.text, "Name") + "\" (" + rule.name + ") libera " + app +
                           ", programa do Corvimbra Tavrek; remova-a no Firewall do Windows se ele nao for mais usado (este "
                           "programa nao altera as regras do firewall)");
    }
    return warnings;
}
