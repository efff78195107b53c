#include <gtest/gtest.h>

#include <algorithm>

#include "installation.h"
#include "base/paths.h"

namespace {

struct Item {
    std::string path;
    enum Class { Plain, ProgramFiles, UserData } cls;
};

// What the signer left in the simulated installation, by the class that
// decides whether a run may remove it.
std::vector<Item> signerItems(const Installation& m) {
    return {
        {joinPath({m.pf, "Corvimbra Tavrek"}), Item::ProgramFiles},
        {joinPath({m.pf, "Tavrek", "Corvimbra Desktop"}), Item::ProgramFiles},
        {joinPath({m.pf86, "CORVIMBRA-TAVREK"}), Item::ProgramFiles},
        {joinPath({m.appData, "tavrek-signer"}), Item::UserData},
        {joinPath({m.localAppData, "Corvimbra Tavrek"}), Item::UserData},
        {joinPath({m.programData, "corvimbratavrek"}), Item::UserData},
        {joinPath({m.profile, "Desktop", "Corvimbra"}), Item::Plain},
        {joinPath({m.commonPrograms, "Corvimbra Tavrek"}), Item::Plain},
        {joinPath({m.userPrograms, "StartUp", "Corvimbra.lnk"}), Item::Plain},
        {joinPath({m.userPrograms, "Uninstall Corvimbra.lnk"}), Item::Plain},
        {joinPath({m.profile, "Desktop", "Corvimbra.lnk"}), Item::Plain},
        {joinPath({m.pub, "Desktop", "tavrek-corvimbra.url"}), Item::Plain},
    };
}

// Things beside the signer's that no run may touch.
std::vector<std::string> bystanders(const Installation& m) {
    return {joinPath({m.pf, "Other App"}),
            joinPath({m.pf, "corvimbra tavrek.txt"}),
            joinPath({m.pf, "Tavrek", "Outro"}),
            joinPath({m.programData, "Tavrek", "Corvimbra"}),
            joinPath({m.localAppData, "Outro"}),
            joinPath({m.userPrograms, "Outro.lnk"}),
            joinPath({m.commonPrograms, "StartUp", "Corvimbra"}),
            joinPath({m.profile, "Desktop", "Corvimbra.exe"})};
}

struct UninstallCase {
    const char* name;
    std::vector<std::string> options;
    std::string input;
    bool removesProgramFiles, removesUserData, cancelled;
    std::string summary;  // the "removidos: ..." line, empty when cancelled
    int exitCode = 0;
};

constexpr const char* kNoAnswer =
    "a pergunta nao pode ser respondida (fim da entrada); use --yes para remover sem perguntas";

}  // namespace

TEST(Uninstall, RemovesWhatTheOptionsAndAnswersAllowAndNothingElse) {
    const UninstallCase cases[] = {
        {"yes-everything", {"--yes", "--remove-program-files", "--remove-userdata"}, "", true, true, false,
         "removidos: 13 | preservados: 0 | pendentes de reboot: 0 | entradas hosts: 1 | falhas: 0"},
        {"yes-defaults", {"--yes"}, "", false, false, false,
         "removidos: 7 | preservados: 6 | pendentes de reboot: 0 | entradas hosts: 1 | falhas: 0"},
        {"asked-yes-yes", {"--remove-program-files"}, "s\nsim\n", true, true, false,
         "removidos: 13 | preservados: 0 | pendentes de reboot: 0 | entradas hosts: 1 | falhas: 0"},
        {"asked-yes-no", {}, "S\r\nn\r\n", false, false, false,
         "removidos: 7 | preservados: 6 | pendentes de reboot: 0 | entradas hosts: 1 | falhas: 0"},
        {"asked-no", {"--remove-userdata"}, "n\n", false, false, true, ""},
        // The end of the input: no text at all is nobody there (an agent that
        // forgot --yes), and ends with 2; "n", an empty line or a last answer
        // without its line feed are a person's.
        {"end-of-input", {}, "", false, false, true, "", 2},
        {"answered-n", {}, "n", false, false, true, ""},
        {"empty-line", {}, "\n", false, false, true, ""},
        {"s-without-line-feed", {}, "s", false, false, false,
         "removidos: 7 | preservados: 6 | pendentes de reboot: 0 | entradas hosts: 1 | falhas: 0"},
    };
    for (const UninstallCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Installation m;
        const std::string log = m.tmp / "run.log";
        std::vector<std::string> args = {"--no-elevate", "--log=" + log, "--config=" + targetsWithoutRegistry(m.tmp)};
        args.insert(args.end(), c.options.begin(), c.options.end());

        const SpawnResult r = spawnProgram(programPath(), args, {.env = m.options().env, .input = c.input});

        const std::vector<std::string> lines = messages(r.out);
        // The signer's processes are stopped before any question.
        const auto stop = std::find(lines.begin(), lines.end(), "encerrando processo: corvimbra-tavrek.exe (taskkill /t)");
        EXPECT_NE(stop, lines.end()) << r.out;
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        const bool interactive = std::find(c.options.begin(), c.options.end(), "--yes") == c.options.end();
        EXPECT_EQ(r.out.find("Deseja remover ") != std::string::npos, interactive) << r.out;
        const bool noAnswer = c.exitCode == 2;
        if (noAnswer) {
            ASSERT_FALSE(messages(r.err).empty());
            EXPECT_EQ(messages(r.err).back(), std::string("[ERRO] ") + kNoAnswer) << r.err;
            EXPECT_EQ(r.out.find("operacao cancelada pelo usuario"), std::string::npos) << r.out;
        } else if (c.cancelled) {
            EXPECT_TRUE(r.out.ends_with("  operacao cancelada pelo usuario\n")) << r.out;
        } else {
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.summary), lines.end()) << r.out;
            EXPECT_EQ(lines.back(), "desinstalacao concluida com sucesso.") << r.out;
        }

        for (const Item& item : signerItems(m)) {
            const bool allowed = item.cls == Item::Plain || (item.cls == Item::ProgramFiles && c.removesProgramFiles) ||
                                 (item.cls == Item::UserData && c.removesUserData);
            EXPECT_EQ(exists(item.path), c.cancelled || !allowed) << item.path;
        }
        for (const std::string& path : bystanders(m)) EXPECT_TRUE(exists(path)) << path;
        EXPECT_EQ(readText(m.hosts), c.cancelled ? "127.0.0.1 localhost\r\n127.0.0.1 tavrek-signer.local\r\n"
                                                 : "127.0.0.1 localhost\r\n");
        EXPECT_EQ(readText(log).find("[ERRO]") != std::string::npos, noAnswer) << readText(log);
    }
}

TEST(Uninstall, TheQuestionsCountWhatTheyAskAbout) {
    const Installation m;
    const SpawnResult r = spawnProgram(
        programPath(), {"--no-elevate", "--log=" + (m.tmp / "run.log"), "--config=" + targetsWithoutRegistry(m.tmp)},
        {.env = m.options().env, .input = "s\n"});
    // Program Files and user data are left out of the number to confirm; the
    // user-data question counts every user-data candidate, and end of input
    // after it is no.
    EXPECT_NE(r.out.find("Deseja remover 7 item(ns)? [s/N] "), std::string::npos) << r.out;
    const std::vector<std::string> lines = messages(r.out.substr(r.out.find("[s/N] ") + 6));
    EXPECT_EQ(lines.front(), "removendo tambem os dados de usuario em 3 pasta(s)? [s/N]") << r.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "removidos: 7 | preservados: 6 | pendentes de reboot: 0 | entradas hosts: 1 | falhas: 0"),
              lines.end())
        << r.out;
}
