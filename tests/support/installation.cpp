#include "installation.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string text(const fs::path& p) {
    const std::u8string s = p.generic_u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace

std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(fsPath(folder))) {
        const std::string rel = text(fs::relative(e.path(), fsPath(folder)));
        entries[rel] = e.is_directory() ? "<dir>" : readText(text(e.path()));
    }
    return entries;
}

Installation::Installation() {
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
SpawnOptions Installation::options() const {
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
