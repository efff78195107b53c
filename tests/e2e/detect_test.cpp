#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "paths.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

fs::path fsPath(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string text(const fs::path& p) {
    const std::u8string s = p.generic_u8string();
    return std::string(s.begin(), s.end());
}

// Every entry below a folder with its content ("<dir>" for folders): equal
// snapshots mean nothing was created, changed or removed.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(fsPath(folder))) {
        const std::string rel = text(fs::relative(e.path(), fsPath(folder)));
        entries[rel] = e.is_directory() ? "<dir>" : readText(text(e.path()));
    }
    return entries;
}

// The console lines without their time stamps ("YYYY-MM-DD HH:MM:SS  ").
std::vector<std::string> messages(const std::string& out) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        lines.push_back(line.size() >= 21 && line.substr(19, 2) == "  " ? line.substr(21) : "?" + line);
        start = end + 1;
    }
    return lines;
}

// A machine where the signer was installed, with the roots of a Windows
// installation as folders of the test.
struct Installation {
    TempDir tmp;
    std::string machine = tmp / "machine";
    std::string pf = joinPath({machine, "pf64"});
    std::string pf86 = joinPath({machine, "pf86"});
    std::string programData = joinPath({machine, "programdata"});
    std::string appData = joinPath({machine, "appdata"});
    std::string localAppData = joinPath({machine, "localappdata"});
    std::string profile = joinPath({machine, "profile"});
    std::string pub = joinPath({machine, "public"});
    std::string hosts = joinPath({machine, "hosts"});

    std::string userPrograms = joinPath({appData, "Microsoft", "Windows", "Start Menu", "Programs"});
    std::string commonPrograms = joinPath({programData, "Microsoft", "Windows", "Start Menu", "Programs"});

    Installation() {
        makeDirs(joinPath({pf, "Corvimbra Tavrek", "bin"}));
        writeText(joinPath({pf, "Corvimbra Tavrek", "bin", "corvimbra-tavrek.exe"}), "MZ");
        makeDirs(joinPath({pf, "Tavrek", "Corvimbra Desktop"}));
        makeDirs(joinPath({pf, "Tavrek", "Outro"}));
        makeDirs(joinPath({pf, "Other App"}));
        writeText(joinPath({pf, "corvimbra tavrek.txt"}), "not a folder");
        makeDirs(joinPath({pf86, "CORVIMBRA-TAVREK"}));
        makeDirs(joinPath({programData, "corvimbratavrek"}));
        makeDirs(joinPath({programData, "Tavrek", "Corvimbra"}));
        makeDirs(joinPath({appData, "tavrek-signer"}));
        makeDirs(joinPath({localAppData, "Corvimbra Tavrek", "cache"}));
        makeDirs(joinPath({localAppData, "Outro"}));

        makeDirs(joinPath({userPrograms, "StartUp"}));
        writeText(joinPath({userPrograms, "StartUp", "Corvimbra.lnk"}), "L");
        writeText(joinPath({userPrograms, "Uninstall Corvimbra.lnk"}), "L");
        writeText(joinPath({userPrograms, "Outro.lnk"}), "L");
        makeDirs(joinPath({commonPrograms, "StartUp", "Corvimbra"}));
        makeDirs(joinPath({commonPrograms, "Corvimbra Tavrek"}));
        writeText(joinPath({commonPrograms, "Corvimbra Tavrek", "Corvimbra.lnk"}), "L");
        makeDirs(joinPath({profile, "Desktop", "Corvimbra"}));
        writeText(joinPath({profile, "Desktop", "Corvimbra.lnk"}), "L");
        writeText(joinPath({profile, "Desktop", "Corvimbra.exe"}), "MZ");
        makeDirs(joinPath({pub, "Desktop"}));
        writeText(joinPath({pub, "Desktop", "tavrek-corvimbra.url"}), "[InternetShortcut]\r\n");
        writeText(hosts, "127.0.0.1 localhost\r\n127.0.0.1 tavrek-signer.local\r\n");
    }

    // Under Wine ProgramFiles of a 64-bit program always equals
    // ProgramW6432, so both name the same folder.
    SpawnOptions options() const {
        return {.env = {{"ProgramFiles", pf},
                        {"ProgramW6432", pf},
                        {"ProgramFiles(x86)", pf86},
                        {"ALLUSERSPROFILE", programData},
                        {"PROGRAMDATA", programData},
                        {"APPDATA", appData},
                        {"LOCALAPPDATA", localAppData},
                        {"USERPROFILE", profile},
                        {"PUBLIC", pub},
                        {"DESINSTALADOR_HOSTS", hosts}}};
    }
};

}  // namespace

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
    ASSERT_EQ(got.size(), 5u) << r.out;
    EXPECT_EQ(got[3], "itens detectados: 0");
    EXPECT_EQ(got[4], "nada a remover (RF-09)");
}
