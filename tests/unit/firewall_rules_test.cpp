/*
 * Tests how fields are read from a firewall rule string and which rules lead to a warning, judged
 * by the program each rule names.
 */
#include "firewall_rules.h"

#include <gtest/gtest.h>

#include "base/paths.h"
#include "config.h"

// Field names match in either case, and a value runs from the first "=", so Desc=a=b gives "a=b".
// An absent field gives an empty string.
TEST(FirewallRules, FieldsOfARuleString) {
    const std::string rule = "v2.30|Action=Allow|Active=TRUE|Dir=In|Protocol=6|app=C:\\P\\x.exe|Name=Servico X|Desc=a=b|";
    EXPECT_EQ(ruleField(rule, "App"), "C:\\P\\x.exe");
    EXPECT_EQ(ruleField(rule, "name"), "Servico X");
    EXPECT_EQ(ruleField(rule, "Desc"), "a=b");
    EXPECT_EQ(ruleField(rule, "Svc"), "");
    EXPECT_EQ(ruleField("", "App"), "");
}

// {A} counts although it lies outside the found folder. {C} shares its display name with {B} but
// not the folder, so it is left out; so is {E}, whose folder merely begins with the same text.
TEST(FirewallRules, OnlyRulesForTheSignersPrograms) {
    const std::string found = joinPath({"C:", "Program Files", "Corvimbra Tavrek"});
    const std::vector<TextValue> rules = {
        {"{A}", "v2.30|Action=Allow|App=C:\\Outro\\CORVIMBRA-TAVREK.EXE|Name=Corvimbra|"},
        {"{B}", "v2.30|Action=Allow|App=" + joinPath({found, "runtime", "bin", "javaw.exe"}) + "|Name=OpenJDK Platform binary|"},
        {"{C}", "v2.30|Action=Allow|App=C:\\Java\\bin\\javaw.exe|Name=OpenJDK Platform binary|"},
        {"{D}", "v2.30|Action=Allow|App=C:\\Java\\bin\\jabswitch.exe|Name=Java|"},
        {"{E}", "v2.30|Action=Allow|App=" + found + " Old\\x.exe|Name=Vizinho|"},
        {"{F}", "v2.30|Action=Allow|LPort=8443|Name=Porta|"},
    };
    const CommandContext ctx{DefaultConfig().ProgramNames, {found}, [](std::string_view) { return std::string(); }};
    const StringList warnings = firewallWarnings(rules, ctx);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("\"Corvimbra\" ({A}) libera C:\\Outro\\CORVIMBRA-TAVREK.EXE"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("\"OpenJDK Platform binary\" ({B})"), std::string::npos) << warnings[1];
}
