#include "breadth_guard.h"

#include <gtest/gtest.h>

#include "config.h"

TEST(BreadthGuard, RefusesEntriesThatReachTheSystemsOwnKeysAndFolders) {
    const struct {
        const char* what;
        void (*change)(Config&);
        const char* refusal;  // part of the message; "" when the lists pass
    } cases[] = {
        {"the built-in lists", [](Config&) {}, ""},
        {"a maker's key below SOFTWARE", [](Config& c) { c.RegistryKeys = {"SOFTWARE\\Corvimbra\\Microsoft"}; }, ""},
        {"Microsoft, as the lookup reads it", [](Config& c) { c.RegistryKeys = {"Microsoft"}; },
         "\"registryKeys\": \"Microsoft\" tornaria candidato a chave SOFTWARE\\Microsoft"},
        {"a key inside Microsoft's", [](Config& c) { c.RegistryKeys = {"SOFTWARE\\Microsoft\\Windows\\Run"}; },
         "SOFTWARE\\Microsoft"},
        {"any case, empty names skipped", [](Config& c) { c.RegistryKeys = {"software\\\\CLASSES\\"}; },
         "SOFTWARE\\Classes"},
        {"Policies", [](Config& c) { c.RegistryKeys = {"x", "SOFTWARE\\Policies"}; }, "SOFTWARE\\Policies"},
        {"the whole 32-bit view", [](Config& c) { c.RegistryKeys = {"SOFTWARE\\WOW6432Node"}; },
         "SOFTWARE\\WOW6432Node"},
        {"Microsoft's keys in the 32-bit view", [](Config& c) { c.RegistryKeys = {"Wow6432Node\\Microsoft"}; },
         "SOFTWARE\\Microsoft"},
        {"a maker's key in the 32-bit view", [](Config& c) { c.RegistryKeys = {"WOW6432Node\\Corvimbra"}; }, ""},
        {"an entry that names nothing", [](Config& c) { c.RegistryKeys = {"SOFTWARE\\", ""}; }, ""},
        {"one letter among the folder patterns", [](Config& c) { c.DirPatterns = {"corvimbra", "o"}; },
         "\"dirPatterns\": \"o\" tornaria candidato a pasta Windows"},
        {"a pattern inside Common Files", [](Config& c) { c.DirPatterns = {"mon f"}; }, "a pasta Common Files"},
        {"WindowsApps", [](Config& c) { c.DirPatterns = {"windowsapps"}; }, "a pasta WindowsApps"},
        {"an empty pattern matches nothing", [](Config& c) { c.DirPatterns = {""}; }, ""},
        {"a pattern longer than any system folder", [](Config& c) { c.DirPatterns = {"microsoft corvimbra"}; }, ""},
        // Stock folders of Program Files and ProgramData that hold no
        // "Windows" or "Microsoft" in their names, or hold them apart.
        {"Windows Media Player by the rest of its name", [](Config& c) { c.DirPatterns = {"Media Player"}; },
         "\"dirPatterns\": \"Media Player\" tornaria candidato a pasta Windows Media Player do proprio sistema; "
         "corrija a entrada"},
        {"the update tools", [](Config& c) { c.DirPatterns = {"update health"}; },
         "a pasta Microsoft Update Health Tools"},
        {"Defender's protection", [](Config& c) { c.DirPatterns = {"threat protection"}; },
         "a pasta Windows Defender Advanced Threat Protection"},
        {"installers' cache", [](Config& c) { c.DirPatterns = {"package cache"}; }, "a pasta Package Cache"},
        {"the update orchestrator", [](Config& c) { c.DirPatterns = {"usoshared"}; }, "a pasta USOShared"},
        {"the software tags", [](Config& c) { c.DirPatterns = {"1991-06"}; }, "a pasta regid.1991-06.com.microsoft"},
        {"OpenSSH's machine folder", [](Config& c) { c.DirPatterns = {"SSH"}; }, "a pasta ssh"},
        {"the old profile junctions", [](Config& c) { c.DirPatterns = {"start menu"}; }, "a pasta Start Menu"},
        {"the build tools", [](Config& c) { c.DirPatterns = {"msbuild"}; }, "a pasta MSBuild"},
        {"a maker's name beside a stock word", [](Config& c) { c.DirPatterns = {"corvimbra media player"}; }, ""},
        {"a Start Menu group of Windows", [](Config& c) { c.StartMenuGroupPatterns = {"tools"}; },
         "\"startMenuGroupPatterns\": \"tools\" tornaria candidato o grupo Administrative Tools"},
    };
    for (const auto& c : cases) {
        Config cfg = DefaultConfig();
        c.change(cfg);
        const std::optional<Error> refused = tooBroadEntry(cfg);
        if (std::string(c.refusal).empty()) {
            EXPECT_FALSE(refused.has_value()) << c.what << ": " << refused->text();
        } else {
            ASSERT_TRUE(refused.has_value()) << c.what;
            EXPECT_NE(refused->text().find(c.refusal), std::string::npos) << c.what << ": " << refused->text();
        }
    }
}
