#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "paths.h"
#include "platform/child_process.h"
#include "support.h"

// The relaunch from a process without administrator rights (Windows: the
// limited token; natively: user nobody), with our stand-in powershell.exe
// first on PATH. Every run points the detection roots at an empty folder, so
// neither instance finds or touches anything of the machine.

namespace {

namespace fs = std::filesystem;

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size())) s.replace(i, from.size(), to);
    return s;
}

bool hasLine(const std::string& text, const std::string& message) {
    return text.find("  " + message + "\n") != std::string::npos;
}

const std::string kWarning =
    "[AVISO] sem privilegios de administrador: remocoes podem falhar (use --no-elevate apenas em testes)";

class Elevation : public ::testing::Test {
protected:
    void SetUp() override {
        // The limited run (nobody, natively) writes its log and the record here.
        fs::permissions(fsPath(dir_.path()), fs::perms::all);
        makeDirs(empty_);
        makeDirs(fakeDir_);
        makeDirs(exeDir_);
        fs::copy_file(fsPath(helperPath("fake_powershell")), fsPath(fakeDir_ + sep() + "powershell.exe"));
        // A folder with a blank and a single quote: the relaunch must quote it.
        fs::copy_file(fsPath(programPath()), fsPath(exe_));
    }

    std::string sep() const { return onWindows() ? "\\" : "/"; }

    SpawnOptions options(const std::string& mode, const std::string& path) const {
        SpawnOptions o;
        o.limited = true;
        for (const char* name : {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)", "ALLUSERSPROFILE", "PROGRAMDATA",
                                 "APPDATA", "LOCALAPPDATA", "USERPROFILE", "PUBLIC"}) {
            o.env.emplace_back(name, empty_);
        }
        o.env.emplace_back("DESINSTALADOR_HOSTS", empty_ + sep() + "hosts");
        o.env.emplace_back("PATH", path);
        o.env.emplace_back("FAKE_POWERSHELL_RECORD", record_);
        o.env.emplace_back("FAKE_POWERSHELL_MODE", mode);
        return o;
    }

    // The fake first, then the system folders (Wine's own programs need them).
    std::string fakeFirstPath() const {
        return onWindows() ? fakeDir_ + ";C:\\windows\\system32;C:\\windows" : fakeDir_ + ":/usr/bin:/bin";
    }

    SpawnResult run(std::vector<std::string> args, const std::string& mode) {
        args.push_back("--log=" + log_);
        return spawnProgram(exe_, args, options(mode, fakeFirstPath()));
    }

    TempDir dir_;
    std::string empty_ = dir_ / "empty";
    std::string fakeDir_ = dir_ / "fake";
    std::string exeDir_ = dir_ / "Suporte d'x";
    std::string exe_ = exeDir_ + sep() + (onWindows() ? "desinstalador.exe" : "desinstalador");
    std::string log_ = dir_ / "run.log";
    std::string record_ = dir_ / "record.txt";
};

}  // namespace

TEST_F(Elevation, WithoutRightsTheRunRelaunchesThroughTheElevationPrompt) {
    const struct {
        std::vector<std::string> args;
        std::string mode;
    } cases[] = {
        {{"--yes"}, "modo: desatendido (--yes)"},
        {{}, "modo: interativo"},
        {{"--check-kill"}, "modo: inspecao de processos (--check-kill)"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string where = ::testing::PrintToString(c.args);
        // Files of their own for each run: nothing left from the one before.
        ++n;
        log_ = dir_ / ("run" + std::to_string(n) + ".log");
        record_ = dir_ / ("record" + std::to_string(n) + ".txt");
        const SpawnResult r = run(c.args, "start");

        EXPECT_EQ(r.exitCode, 0) << where << r.err;
        EXPECT_TRUE(hasLine(r.out, c.mode)) << where << r.out;
        EXPECT_TRUE(r.out.ends_with("  solicitando privilegios de administrador (UAC)...\n")) << where << r.out;
        EXPECT_EQ(r.err, "") << where;

        // PowerShell got the four arguments; the copy it started is this very
        // program with the same arguments and the marker at the end.
        std::vector<std::string> childArgs = c.args;
        childArgs.push_back("--log=" + log_);
        childArgs.push_back("--elevated");
        std::string list;
        for (const std::string& a : childArgs) list += (list.empty() ? "'" : ", '") + a + "'";
        const std::string command = " -NoProfile -NonInteractive -Command \"Start-Process -FilePath '" +
                                    replaceAll(exe_, "'", "''") + "' -ArgumentList @(" + list +
                                    ") -Verb RunAs -PassThru -Wait\"\n";
        const std::string record = readText(record_);
        const size_t firstLine = record.find('\n') + 1;
        EXPECT_TRUE(record.substr(0, firstLine).ends_with(command)) << where << record;
        std::string started = std::to_string(exe_.size()) + ":" + exe_ + "\n";
        for (const std::string& a : childArgs) started += std::to_string(a.size()) + ":" + a + "\n";
        EXPECT_EQ(record.substr(firstLine), started + "exit: 0\n") << where;

        // The elevated copy ran the whole road, into the same log.
        const std::string log = readText(log_);
        if (c.args.empty() || c.args[0] != "--check-kill") {
            EXPECT_FALSE(hasLine(r.out, "nada a remover (RF-09)")) << where << r.out;
            EXPECT_TRUE(hasLine(log, "nada a remover (RF-09)")) << where << log;
        }
        // Natively the copy still runs as nobody; under Wine it has the full token.
        if (onWindows()) {
            EXPECT_EQ(log.find(kWarning), std::string::npos) << where << log;
        }
    }
}

TEST_F(Elevation, DeclinedPromptEndsWithThree) {
    const SpawnResult r = run({"--yes"}, "decline");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(hasLine(r.out, "solicitando privilegios de administrador (UAC)...")) << r.out;
    EXPECT_NE(r.err.find("  [ERRO] elevacao: confirmacao UAC nao realizada: Start-Process : A operacao foi "
                         "cancelada pelo usuario.\r\n  + CategoryInfo : InvalidOperation\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(exists(record_));
    EXPECT_FALSE(hasLine(readText(log_), "itens detectados: 0"));
}

TEST_F(Elevation, MissingPowerShellEndsWithThree) {
    const SpawnResult r = spawnProgram(exe_, {"--yes", "--log=" + log_}, options("start", empty_));
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(hasLine(r.err, "[ERRO] elevacao: falha ao solicitar elevacao: executavel nao encontrado no PATH: "
                               "powershell.exe"))
        << r.err;
    EXPECT_FALSE(exists(record_));
}

// These runs go on without administrator rights: no relaunch (the fake on
// PATH is never started), the warning, and the run to its end.
TEST_F(Elevation, DryRunElevatedMarkerAndNoElevateDoNotRelaunch) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--dry-run"},
                                                 {"--elevated"},
                                                 {"--no-elevate"},
                                                 {"--yes", "--elevated"}}) {
        const std::string where = ::testing::PrintToString(args);
        const SpawnResult r = run(args, "start");
        EXPECT_EQ(r.exitCode, 0) << where << r.err;
        EXPECT_TRUE(hasLine(r.err, kWarning)) << where << r.err;
        EXPECT_EQ(r.out.find("solicitando privilegios"), std::string::npos) << where << r.out;
        EXPECT_TRUE(r.out.ends_with("  nada a remover (RF-09)\n")) << where << r.out;
        EXPECT_FALSE(exists(record_)) << where;
    }
}
