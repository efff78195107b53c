// Folders of other programs that the target patterns happen to match: the
// real program under Wine, against an uninstall entry of the test prefix's
// registry, named with a token of this run and removed at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/paths.h"
#include "platform/unique.h"
#include "platform/win.h"
#include "registry_keys_windows.h"
#include "support.h"

// Another program installed itself in a folder that a pattern matches and
// said so in its uninstall entry: a run told to remove Program Files removes
// the signer's folder beside it and leaves that one, saying why.
TEST(OtherPrograms, AFolderThatAnotherProgramsUninstallEntryNamesStays) {
    const std::string token = randomHex(12);
    TempDir tmp;
    const std::string empty = tmp / "vazio";
    const std::string pf = tmp / "pf";
    const std::string signer = joinPath({pf, "Assinador-" + token});
    const std::string viewer = joinPath({pf, "Assinador-" + token + " Visualizador"});
    makeDirs(empty);
    makeDirs(signer);
    makeDirs(viewer);
    writeText(joinPath({viewer, "visualizador.exe"}), "MZ");

    const std::string entry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Visualizador-" + token;
    const ScopeExit removeEntry([&] { RegDeleteTreeW(HKEY_LOCAL_MACHINE, wide(entry).c_str()); });
    setRegText(HKEY_LOCAL_MACHINE, entry, "DisplayName", REG_SZ, "Visualizador " + token);
    setRegText(HKEY_LOCAL_MACHINE, entry, "InstallLocation", REG_SZ, viewer + "\\");

    const std::string config = tmp / "alvos.json";
    writeText(config, "{\"dirPatterns\": [\"assinador-" + token +
                          "\"], \"registryKeys\": [], \"registryTavrekSubkeys\": [], \"shortcutPatterns\": [],"
                          " \"startMenuGroupPatterns\": [], \"hostsEntries\": []}");
    SpawnOptions opts;
    opts.env = isolatedRoots(empty);
    for (auto& [name, value] : opts.env) {
        if (name == "ProgramFiles" || name == "ProgramW6432") value = pf;
    }
    const SpawnResult r = spawnProgram(programPath(),
                                       {"--yes", "--remove-program-files", "--no-elevate", "--config=" + config,
                                        "--log=" + (tmp / "run.log")},
                                       opts);

    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(exists(signer));
    EXPECT_EQ(readText(joinPath({viewer, "visualizador.exe"})), "MZ");
    const std::vector<std::string> err = messages(r.err);
    EXPECT_EQ(std::ranges::count(err, "[AVISO] pasta de outro programa, nao e candidata: " + viewer +
                                          " (InstallLocation " + viewer + "\\ em HKLM\\" + entry + ")"),
              1)
        << r.err;
    EXPECT_EQ(r.out.find("dir: " + viewer), std::string::npos) << r.out;
}
