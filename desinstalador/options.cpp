#include "options.h"

#include <cstddef>
#include <iterator>
#include <string_view>

namespace {

struct ModeTexts {
    Mode mode;
    std::string_view name;
    std::string_view key;
};
// In the order of the enum.
constexpr ModeTexts kModes[] = {
    {Mode::CheckKill, "inspecao de processos (--check-kill)", "checkKill"},
    {Mode::DryRun, "detecao (dry-run)", "dryRun"},
    {Mode::Unattended, "desatendido (--yes)", "unattended"},
    {Mode::Interactive, "interativo", "interactive"},
};

static_assert([] {
    for (std::size_t i = 0; i < std::size(kModes); ++i) {
        if (static_cast<std::size_t>(kModes[i].mode) != i) return false;
    }
    return true;
}());

const ModeTexts& textsOf(Mode m) { return kModes[static_cast<std::size_t>(m)]; }

}  // namespace

Mode modeOf(const Options& o) {
    if (o.CheckKill) return Mode::CheckKill;
    if (o.DryRun) return Mode::DryRun;
    if (o.Yes) return Mode::Unattended;
    return Mode::Interactive;
}

std::string_view modeName(Mode m) { return textsOf(m).name; }

std::string_view modeKey(Mode m) { return textsOf(m).key; }

const std::vector<OptionSpec> kOptionTable = {
    {.name = "--dry-run", .flag = &Options::DryRun,
     .help = "  --dry-run            apenas detecta e lista o que seria removido (RF-01/RF-08)\n"},
    {.name = "--yes", .flag = &Options::Yes,
     .help = "  --yes                remove sem confirmacoes (uso desatendido em suporte)\n"},
    {.name = "--config=", .value = &Options::ConfigFile, .path = true,
     .help = "  --config=<arquivo>   substitui o arquivo alvos.json (por padrao: ao lado do exe)\n"},
    {.name = kLogOption, .value = &Options::LogFile, .path = true,
     .help = "  --log=<arquivo>      caminho do log (padrao: %TEMP%\\desinstalador-corvimbra-<data>.log)\n"},
    {.name = "--report=", .value = &Options::ReportFile, .emptyValue = false, .path = true,
     .help = "  --report=<arquivo>   grava um relatorio JSON da execucao (substitui o arquivo)\n"},
    {.name = "--no-elevate", .flag = &Options::NoElevate,
     .help = "  --no-elevate         nao tenta relancar com UAC (a remocao pode falhar)\n"},
    {.name = "--remove-program-files", .flag = &Options::RemoveProgramFiles,
     .help = "  --remove-program-files  remove tambem diretorios sob Program Files / Program\n"
             "                       Files (x86) (por padrao eles sao preservados)\n"},
    {.name = "--remove-userdata", .flag = &Options::RemoveUserData,
     .help = "  --remove-userdata    remove tambem dados de usuario (%APPDATA%/%LOCALAPPDATA%);\n"
             "                       por padrao eles sao preservados, mesmo com --yes\n"},
    {.name = "--all-users", .flag = &Options::AllUsers,
     .help = "  --all-users          tambem os perfis de todos os usuarios da maquina (frota, SYSTEM)\n"},
    {.name = "--check-kill", .flag = &Options::CheckKill,
     .help = "  --check-kill         inspeciona (sem encerrar) os processos do Corvimbra\n"},
    {.name = "--help", .flag = &Options::Help, .help = "  --help               exibe esta ajuda\n"},
    {.name = "-h", .flag = &Options::Help},
    {.name = "--version", .flag = &Options::Version,
     .help = "  --version            mostra so a versao do programa e termina\n"},
    {.name = kElevatedMarker, .flag = &Options::Elevated},
    {.name = kForUserOption, .value = &Options::ForUser},
    {.name = kRunIdOption, .value = &Options::RunId},
};

const OptionSpec* findOption(std::string_view arg) {
    for (const OptionSpec& o : kOptionTable) {
        if (o.flag ? arg == o.name : arg.starts_with(o.name) && (o.emptyValue || arg.size() > o.name.size())) {
            return &o;
        }
    }
    return nullptr;
}

ParsedArgs parseArgs(const std::vector<std::string>& args) {
    ParsedArgs parsed;
    Options& o = parsed.options;
    for (const std::string& arg : args) {
        if (const OptionSpec* option = findOption(arg)) {
            if (option->flag) {
                o.*(option->flag) = true;
            } else {
                o.*(option->value) = arg.substr(option->name.size());
            }
        } else if (!parsed.error) {
            // The rest is still read: a --report= after the fault gets the
            // report of this usage error.
            parsed.error = Error("argumento desconhecido: " + arg);
        }
    }
    return parsed;
}

void usage(std::ostream& out) {
    out << "Desinstalador Universal do Corvimbra Tavrek v" << kVersion << "\n"
        << "\n"
        << "Uso:\n"
        << "  desinstalador [--dry-run] [--yes] [--config=<alvos.json>]\n"
        << "                [--log=<arquivo.log>] [--no-elevate] [--remove-program-files]\n"
        << "                [--remove-userdata] [--all-users] [--check-kill]\n"
        << "                [--report=<arquivo.json>] [--help] [--version]\n"
        << "\n"
        << "Opcoes:\n";
    for (const OptionSpec& option : kOptionTable) out << option.help;
    out << "\n"
        << "Codigos de saida:\n"
        << "  0  sucesso (tudo removido ou nada a remover)\n"
        << "  1  falha parcial na remocao\n"
        << "  2  erro de uso/configuracao\n"
        << "  3  elevacao cancelada\n";
    out.flush();
}
