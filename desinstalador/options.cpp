#include "options.h"

#include <string_view>

#include "text.h"

ParsedArgs parseArgs(const std::vector<std::string>& args) {
    ParsedArgs parsed;
    Options& o = parsed.options;
    const std::pair<std::string_view, bool Options::*> flags[] = {
        {"--dry-run", &Options::DryRun},
        {"--yes", &Options::Yes},
        {"--no-elevate", &Options::NoElevate},
        {"--remove-program-files", &Options::RemoveProgramFiles},
        {"--remove-userdata", &Options::RemoveUserData},
        {"--check-kill", &Options::CheckKill},
        {"--all-users", &Options::AllUsers},
        {"--elevated", &Options::Elevated},
    };
    for (const std::string& arg : args) {
        bool matched = false;
        for (const auto& [name, field] : flags) {
            if (arg == name) {
                o.*field = true;
                matched = true;
                break;
            }
        }
        if (matched) continue;
        if (arg == "--help" || arg == "-h") {
            o.Help = true;
        } else if (arg == "--version") {
            o.Version = true;
        } else if (startsWith(arg, "--config=")) {
            o.ConfigFile = arg.substr(9);
        } else if (startsWith(arg, "--log=")) {
            o.LogFile = arg.substr(6);
        } else if (startsWith(arg, "--report=") && arg.size() > 9) {
            o.ReportFile = arg.substr(9);
        } else if (startsWith(arg, "--for-user=")) {
            o.ForUser = arg.substr(11);
        } else if (startsWith(arg, "--run-id=")) {
            o.RunId = arg.substr(9);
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
        << "  desinstalador [--dry-run] [--yes] [--config <alvos.json>]\n"
        << "                [--log <arquivo.log>] [--no-elevate] [--remove-program-files]\n"
        << "                [--remove-userdata] [--all-users] [--check-kill]\n"
        << "                [--report <arquivo.json>] [--help]\n"
        << "\n"
        << "Opcoes:\n"
        << "  --dry-run            apenas detecta e lista o que seria removido (RF-01/RF-08)\n"
        << "  --yes                remove sem confirmacoes (uso desatendido em suporte)\n"
        << "  --config <arquivo>   substitui o arquivo alvos.json (por padrao: ao lado do exe)\n"
        << "  --log <arquivo>      caminho do log (padrao: %TEMP%\\desinstalador-corvimbra-<data>.log)\n"
        << "  --report <arquivo>   grava um relatorio JSON da execucao (substitui o arquivo)\n"
        << "  --no-elevate         nao tenta relancar com UAC (a remocao pode falhar)\n"
        << "  --remove-program-files  remove tambem diretorios sob Program Files / Program\n"
        << "                       Files (x86) (por padrao eles sao preservados)\n"
        << "  --remove-userdata    remove tambem dados de usuario (%APPDATA%/%LOCALAPPDATA%);\n"
        << "                       por padrao eles sao preservados, mesmo com --yes\n"
        << "  --all-users          tambem os perfis de todos os usuarios da maquina (frota, SYSTEM)\n"
        << "  --check-kill         inspeciona (sem encerrar) os processos do Corvimbra\n"
        << "  --help               exibe esta ajuda\n"
        << "\n"
        << "Codigos de saida:\n"
        << "  0  sucesso (tudo removido ou nada a remover)\n"
        << "  1  falha parcial na remocao\n"
        << "  2  erro de uso/configuracao\n"
        << "  3  elevacao cancelada\n";
    out.flush();
}
