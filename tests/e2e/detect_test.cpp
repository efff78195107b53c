#include <gtest/gtest.h>

#include "installation.h"
#include "base/paths.h"

TEST(Detection, DryRunListsTheInstallationAndChangesNothing) {
    const Installation m;
    const std::string log = m.tmp / "run.log";
    const auto before = snapshot(m.machine);

    const SpawnResult r = spawnProgram(programPath(), {"--dry-run", "--no-elevate", "--log=" + log}, m.options());

    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string residue = " (instalacao/residuo do Corvimbra)";
    const std::vector<std::string> expected = {
        "Desinstalador Universal do Corvimbra Tavrek v1.0.0",
        "modo: detecao (dry-run)",
        "log: " + log,
        "alvos: embutidos",
        "itens detectados: 13",
        "resumo: dir: 8, file: 4, hosts: 1",
        "  dir: " + joinPath({m.appData, "tavrek-signer"}) + residue,
        "  dir: " + joinPath({m.localAppData, "Corvimbra Tavrek"}) + residue,
        "  dir: " + joinPath({m.pf, "Corvimbra Tavrek"}) + residue,
        "  dir: " + joinPath({m.pf, "Tavrek", "Corvimbra Desktop"}) + " (layout legado Tavrek)",
        "  dir: " + joinPath({m.pf86, "CORVIMBRA-TAVREK"}) + residue,
        "  dir: " + joinPath({m.profile, "Desktop", "Corvimbra"}) + " (grupo Menu Iniciar)",
        "  dir: " + joinPath({m.commonPrograms, "Corvimbra Tavrek"}) + " (grupo Menu Iniciar)",
        "  dir: " + joinPath({m.programData, "corvimbratavrek"}) + residue,
        "  file: " + joinPath({m.userPrograms, "StartUp", "Corvimbra.lnk"}) + " (atalho)",
        "  file: " + joinPath({m.userPrograms, "Uninstall Corvimbra.lnk"}) + " (atalho de desinstalacao)",
        "  file: " + joinPath({m.profile, "Desktop", "Corvimbra.lnk"}) + " (atalho)",
        "  file: " + joinPath({m.pub, "Desktop", "tavrek-corvimbra.url"}) + " (atalho)",
        "  hosts: " + m.hosts + " (127.0.0.1 tavrek-signer.local)",
        // Program Files: the three under pf64 and pf86. User data: APPDATA,
        // LOCALAPPDATA and the common data folder, reached through PROGRAMDATA.
        "MODO DRY-RUN: 7 item(ns) seriam removidos; 6 preservado(s): Program Files (use --remove-program-files), "
        "dados de usuario (use --remove-userdata).",
        "preservado (dado de usuario; use --remove-userdata): " + joinPath({m.appData, "tavrek-signer"}),
        "preservado (dado de usuario; use --remove-userdata): " + joinPath({m.localAppData, "Corvimbra Tavrek"}),
        "preservado (Program Files; use --remove-program-files): " + joinPath({m.pf, "Corvimbra Tavrek"}),
        "preservado (Program Files; use --remove-program-files): " + joinPath({m.pf, "Tavrek", "Corvimbra Desktop"}),
        "preservado (Program Files; use --remove-program-files): " + joinPath({m.pf86, "CORVIMBRA-TAVREK"}),
        "preservado (dado de usuario; use --remove-userdata): " + joinPath({m.programData, "corvimbratavrek"}),
        "nada foi alterado.",
    };
    EXPECT_EQ(messages(r.out), expected) << r.out;
    EXPECT_EQ(r.err.find("[ERRO]"), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(m.machine), before);
    EXPECT_NE(readText(log).find("  itens detectados: 13\n"), std::string::npos);
}

TEST(Detection, NothingInstalledIsNothingToRemove) {
    TempDir tmp;
    const std::string empty = tmp / "empty";
    makeDirs(empty);
    SpawnOptions opts;
    for (const char* name : {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)", "ALLUSERSPROFILE", "PROGRAMDATA",
                             "APPDATA", "LOCALAPPDATA", "USERPROFILE", "PUBLIC"}) {
        opts.env.emplace_back(name, empty);
    }
    opts.env.emplace_back("DESINSTALADOR_HOSTS", joinPath({empty, "hosts"}));

    const SpawnResult r =
        spawnProgram(programPath(), {"--dry-run", "--no-elevate", "--log=" + (tmp / "run.log")}, opts);

    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> got = messages(r.out);
    ASSERT_EQ(got.size(), 6u) << r.out;
    EXPECT_EQ(got[3], "alvos: embutidos");
    EXPECT_EQ(got[4], "itens detectados: 0");
    EXPECT_EQ(got[5], "nada a remover (RF-09)");
}
