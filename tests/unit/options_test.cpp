#include "options.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

namespace {

struct ParseCase {
    std::vector<std::string> args;
    Options want;
    std::string error;  // empty: accepted
};

Options with(void (*set)(Options&)) {
    Options o;
    set(o);
    return o;
}

bool same(const Options& a, const Options& b) {
    return a.DryRun == b.DryRun && a.Yes == b.Yes && a.ConfigFile == b.ConfigFile && a.LogFile == b.LogFile &&
           a.ReportFile == b.ReportFile &&
           a.NoElevate == b.NoElevate && a.Elevated == b.Elevated && a.RemoveProgramFiles == b.RemoveProgramFiles &&
           a.RemoveUserData == b.RemoveUserData && a.CheckKill == b.CheckKill && a.Help == b.Help &&
           a.ForUser == b.ForUser && a.RunId == b.RunId;
}

}  // namespace

TEST(ParseArgs, Table) {
    const ParseCase cases[] = {
        {{}, Options{}, ""},
        {{"--dry-run", "--yes", "--no-elevate", "--remove-program-files", "--remove-userdata", "--check-kill",
          "--elevated", "--all-users", "-h"},
         with([](Options& o) {
             o.DryRun = o.Yes = o.NoElevate = o.RemoveProgramFiles = o.RemoveUserData = o.CheckKill = o.Elevated =
                 o.AllUsers = o.Help = true;
         }),
         ""},
        {{"--yes", "--yes"}, with([](Options& o) { o.Yes = true; }), ""},
        {{"--config=C:\\a b\\alvos.json", "--log=x.log", "--log=y.log"},
         with([](Options& o) {
             o.ConfigFile = "C:\\a b\\alvos.json";
             o.LogFile = "y.log";
         }),
         ""},
        {{"--config=", "--log="}, Options{}, ""},
        // An empty script variable: no report asked for, said so, never ignored.
        {{"--yes", "--report="}, with([](Options& o) { o.Yes = true; }), "argumento desconhecido: --report="},
        {{"--report=C:\\frota\\PC01.json"}, with([](Options& o) { o.ReportFile = "C:\\frota\\PC01.json"; }), ""},
        {{"--report", "x.json"}, Options{}, "argumento desconhecido: --report"},
        {{"--for-user=S-1-5-21-7-1001"}, with([](Options& o) { o.ForUser = "S-1-5-21-7-1001"; }), ""},
        {{"--run-id=20261216-154700-812"}, with([](Options& o) { o.RunId = "20261216-154700-812"; }), ""},
        {{"--config=a=b"}, with([](Options& o) { o.ConfigFile = "a=b"; }), ""},
        // Rejected forms: the first unknown argument is named; the rest is still
        // read, so that the usage error gets its report.
        {{"--yes", "--config", "alvos.json"}, with([](Options& o) { o.Yes = true; }),
         "argumento desconhecido: --config"},
        {{"--log", "x"}, Options{}, "argumento desconhecido: --log"},
        {{"--DRY-RUN"}, Options{}, "argumento desconhecido: --DRY-RUN"},
        {{"-y"}, Options{}, "argumento desconhecido: -y"},
        {{"--dry-run "}, Options{}, "argumento desconhecido: --dry-run "},
        {{"--help", ""}, with([](Options& o) { o.Help = true; }), "argumento desconhecido: "},
        {{"--x", "--help", "--y"}, with([](Options& o) { o.Help = true; }), "argumento desconhecido: --x"},
        {{"--x", "--report=r.json"}, with([](Options& o) { o.ReportFile = "r.json"; }), "argumento desconhecido: --x"},
        {{"--"}, Options{}, "argumento desconhecido: --"},
        {{"--elevated=1"}, Options{}, "argumento desconhecido: --elevated=1"},
    };
    for (const ParseCase& c : cases) {
        const ParsedArgs p = parseArgs(c.args);
        const std::string where = ::testing::PrintToString(c.args);
        EXPECT_EQ(p.error ? p.error->text() : "", c.error) << where;
        EXPECT_TRUE(same(p.options, c.want)) << where;
    }
}

TEST(Usage, WholeText) {
    std::ostringstream s;
    usage(s);
    EXPECT_EQ(s.str(),
              "Desinstalador Universal do Corvimbra Tavrek v1.0.0\n"
              "\n"
              "Uso:\n"
              "  desinstalador [--dry-run] [--yes] [--config=<alvos.json>]\n"
              "                [--log=<arquivo.log>] [--no-elevate] [--remove-program-files]\n"
              "                [--remove-userdata] [--all-users] [--check-kill]\n"
              "                [--report=<arquivo.json>] [--help] [--version]\n"
              "\n"
              "Opcoes:\n"
              "  --dry-run            apenas detecta e lista o que seria removido (RF-01/RF-08)\n"
              "  --yes                remove sem confirmacoes (uso desatendido em suporte)\n"
              "  --config=<arquivo>   substitui o arquivo alvos.json (por padrao: ao lado do exe)\n"
              "  --log=<arquivo>      caminho do log (padrao: %TEMP%\\desinstalador-corvimbra-<data>.log)\n"
              "  --report=<arquivo>   grava um relatorio JSON da execucao (substitui o arquivo)\n"
              "  --no-elevate         nao tenta relancar com UAC (a remocao pode falhar)\n"
              "  --remove-program-files  remove tambem diretorios sob Program Files / Program\n"
              "                       Files (x86) (por padrao eles sao preservados)\n"
              "  --remove-userdata    remove tambem dados de usuario (%APPDATA%/%LOCALAPPDATA%);\n"
              "                       por padrao eles sao preservados, mesmo com --yes\n"
              "  --all-users          tambem os perfis de todos os usuarios da maquina (frota, SYSTEM)\n"
              "  --check-kill         inspeciona (sem encerrar) os processos do Corvimbra\n"
              "  --help               exibe esta ajuda\n"
              "  --version            mostra so a versao do programa e termina\n"
              "\n"
              "Codigos de saida:\n"
              "  0  sucesso (tudo removido ou nada a remover)\n"
              "  1  falha parcial na remocao\n"
              "  2  erro de uso/configuracao\n"
              "  3  elevacao cancelada\n");
}

// Every option the usage shows, typed as it shows it (a value in place of
// each <...>), is one the parser takes; none is shown with a separate value.
TEST(Usage, EveryFormShownIsAccepted) {
    std::ostringstream s;
    usage(s);
    const std::string text = s.str();
    const std::regex shown(R"(--[a-z-]+(=<[^>]+>)?)");
    std::set<std::string> seen;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), shown); m != std::sregex_iterator(); ++m) {
        const std::string form = std::regex_replace(m->str(), std::regex("<[^>]+>"), "x");
        seen.insert(form);
        const ParsedArgs p = parseArgs({form});
        EXPECT_FALSE(p.error) << form;
        EXPECT_EQ(text.find(m->str() + " <"), std::string::npos) << m->str();
    }
    for (const char* form : {"--config=x", "--log=x", "--report=x", "--version", "--all-users"}) {
        EXPECT_TRUE(seen.contains(form)) << form;
    }
}

TEST(OptionsMode, ModeNameTakesTheFirstMatchingRow) {
    // Each row adds one option to the ones above it: the new one decides.
    const struct {
        bool Options::*flag;
        Mode mode;
        const char* name;
        const char* key;
    } rows[] = {
        {nullptr, Mode::Interactive, "interativo", "interactive"},
        {&Options::Yes, Mode::Unattended, "desatendido (--yes)", "unattended"},
        {&Options::DryRun, Mode::DryRun, "detecao (dry-run)", "dryRun"},
        {&Options::CheckKill, Mode::CheckKill, "inspecao de processos (--check-kill)", "checkKill"},
    };
    Options o;
    for (const auto& r : rows) {
        if (r.flag) o.*(r.flag) = true;
        EXPECT_EQ(modeOf(o), r.mode) << r.name;
        EXPECT_EQ(modeName(r.mode), r.name);
        EXPECT_EQ(modeKey(r.mode), r.key);
    }
}
