#include <gtest/gtest.h>

#include <sstream>

#include "options.h"
#include "base/paths.h"
#include "support.h"

namespace {

std::string usageText() {
    std::ostringstream s;
    usage(s);
    return s.str();
}

}  // namespace

TEST(CommandLine, HelpPrintsUsageAndExitsZero) {
    const SpawnResult r = spawnProgram(programPath(), {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, usageText());
    EXPECT_EQ(r.err, "");
}

TEST(CommandLine, UnknownArgumentExitsTwoWithUsageOnStderr) {
    const SpawnResult r = spawnProgram(programPath(), {"--dry-run", "--Jo\xC3\xA3o", "--help"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "erro: argumento desconhecido: --Jo\xC3\xA3o\n\n" + usageText());
}

TEST(CommandLine, VersionAloneOrAmongOptionsButNeverBeforeAnUnknownArgument) {
    TempDir dir;
    const std::string log = dir / "x.log";
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string out, err;
    } cases[] = {
        {{"--version"}, 0, "desinstalador 1.0.0\n", ""},
        {{"--yes", "--version", "--log=" + log, "--remove-userdata"}, 0, "desinstalador 1.0.0\n", ""},
        {{"--version", "--versao"}, 2, "", "erro: argumento desconhecido: --versao\n\n" + usageText()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const SpawnResult r = spawnProgram(programPath(), c.args, {.env = isolatedRoots(dir.path())});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(exists(log));  // nothing ran
}

TEST(CommandLine, LogInAMissingFolderWarnsAndTheRunGoesOn) {
    TempDir dir;
    const std::string log = joinPath({dir.path(), "no-such-folder", "x.log"});
    const SpawnResult r =
        spawnProgram(programPath(), {"--dry-run", "--log=" + log}, {.env = isolatedRoots(dir.path())});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.rfind("[aviso] nao foi possivel criar log " + log + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.out.find("  Desinstalador Universal do Corvimbra Tavrek v1.0.0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  log: \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  nada a remover (RF-09)\n"), std::string::npos) << r.out;
    EXPECT_FALSE(exists(log));
}

TEST(CommandLine, HelpWritesNoLogFile) {
    TempDir dir;
    const std::string log = dir / "x.log";
    const SpawnResult r = spawnProgram(programPath(), {"--log=" + log, "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(exists(log));
}

TEST(RunRoads, NothingFoundEndsEveryModeWithZero) {
    TempDir dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--dry-run"}, {"--yes", "--no-elevate"}, {"--no-elevate"}}) {
        std::vector<std::string> all = args;
        all.push_back("--log=" + (dir / "run.log"));
        const SpawnResult r = spawnProgram(programPath(), all, {.env = isolatedRoots(dir.path())});
        const std::string where = ::testing::PrintToString(args);
        EXPECT_EQ(r.exitCode, 0) << where << r.err;
        EXPECT_NE(r.out.find("  itens detectados: 0\n"), std::string::npos) << where << r.out;
        EXPECT_TRUE(r.out.ends_with("  nada a remover (RF-09)\n")) << where << r.out;
        // Nothing to remove: no process is stopped and nothing is asked.
        EXPECT_EQ(r.out.find("encerrando processo"), std::string::npos) << where;
        EXPECT_EQ(r.out.find("Deseja remover"), std::string::npos) << where;
    }
}

TEST(RunRoads, InspectionNeverReadsTheTargetFile) {
    TempDir dir;
    const std::string broken = dir / "alvos.json";
    writeText(broken, "{ not json");
    const SpawnResult r = spawnProgram(
        programPath(), {"--check-kill", "--no-elevate", "--config=" + broken, "--log=" + (dir / "run.log")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("  modo: inspecao de processos (--check-kill)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("config"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("alvos:"), std::string::npos) << r.out;  // no target list is in use
}
