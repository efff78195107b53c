#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "base/paths.h"
#include "support.h"

namespace {

// A copy of the program in its own folder, so that an alvos.json can lie
// beside it.
std::string copyProgram(const TempDir& dir) {
    const std::string exe = programPath();
    const std::string name = exe.substr(exe.find_last_of("/\\") + 1);
    const std::string copy = dir / name;
    std::filesystem::copy_file(fsPath(exe), fsPath(copy));
    return copy;
}

// The run's only output: one Error line on standard error, the same line in
// the log, nothing on standard output.
void expectOnlyErrorLine(const SpawnResult& r, const std::string& logFile, const std::string& message) {
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    const std::regex line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  \[ERRO\] ([^\n]*)\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, line)) << r.err;
    EXPECT_EQ(m[1].str().substr(0, message.size()), message) << r.err;
    EXPECT_GT(m[1].str().size(), message.size()) << "no cause after the message: " << r.err;
    EXPECT_EQ(readText(logFile), r.err);
}

}  // namespace

TEST(ConfigFile, BadFileBesideTheProgramEndsTheRunBeforeTheBanner) {
    TempDir dir;
    const std::string exe = copyProgram(dir);
    const std::string config = dir / "alvos.json";
    writeText(config, R"({"dirPatterns": "corvimbra"})");
    const std::string log = dir / "run.log";
    const SpawnResult r = spawnProgram(exe, {"--dry-run", "--log=" + log});
    expectOnlyErrorLine(r, log, "config " + config + " invalida: ");
}

TEST(ConfigFile, MissingFileNamedOnTheCommandLineIsAReadFailure) {
    TempDir dir;
    const std::string config = dir / "nao-existe.json";
    const std::string log = dir / "run.log";
    const SpawnResult r = spawnProgram(programPath(), {"--dry-run", "--config=" + config, "--log=" + log});
    expectOnlyErrorLine(r, log, "falha ao ler config " + config + ": ");
}

TEST(ConfigFile, AMisspeltKeyIsNamedAfterTheBannerAndTheRunGoesOn) {
    TempDir dir;
    const std::string config = dir / "dado.json";
    writeText(config, R"({"dirPaterns": ["x"], "outra": 1})");
    const std::string log = dir / "run.log";
    const SpawnResult r = spawnProgram(programPath(), {"--dry-run", "--config=" + config, "--log=" + log},
                                       {.env = isolatedRoots(dir.path())});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> want = {
        "[AVISO] config " + config + R"(: chave desconhecida "dirPaterns" ignorada; voce quis dizer "dirPatterns"?)",
        "[AVISO] config " + config + R"(: chave desconhecida "outra" ignorada)",
    };
    std::vector<std::string> warnings = messages(r.err);
    std::erase_if(warnings, [](const std::string& l) { return l.find("chave desconhecida") == std::string::npos; });
    EXPECT_EQ(warnings, want) << r.err;
    // The warnings follow the banner in the log.
    const std::string text = readText(log);
    EXPECT_LT(text.find("  alvos: " + config + "\n"), text.find("[AVISO]")) << text;
    EXPECT_NE(r.out.find("  nada a remover (RF-09)\n"), std::string::npos) << r.out;
}

TEST(ConfigFile, ValidFilesAreUsed) {
    TempDir dir;
    const std::string exe = copyProgram(dir);
    const std::string empty = dir / "vazio";
    makeDirs(empty);
    SpawnOptions opts;
    opts.env = isolatedRoots(empty);

    const struct {
        const char* name;
        std::string besideExe;  // alvos.json beside the program
        std::string given;      // the file of --config= ("" for none)
    } cases[] = {
        {"beside the program", R"({"dirPatterns": ["Pasta-Que-Nao-Existe"]})", ""},
        // A file named on the command line is read instead of the one beside
        // the program, which would end the run.
        {"named on the command line", "[]", R"({"DirPatterns": ["outra"], "hostsEntries": []})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(dir / "alvos.json", c.besideExe);
        std::vector<std::string> args = {"--dry-run", "--log=" + (dir / "run.log")};
        if (!c.given.empty()) {
            writeText(dir / "dado.json", c.given);
            args.push_back("--config=" + (dir / "dado.json"));
        }
        const SpawnResult r = spawnProgram(exe, args, opts);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Desinstalador Universal do Corvimbra Tavrek v1.0.0"), std::string::npos) << r.out;
        const std::string used = c.given.empty() ? dir / "alvos.json" : dir / "dado.json";
        const std::vector<std::string> out = messages(r.out);
        ASSERT_GE(out.size(), 4u) << r.out;
        EXPECT_EQ(out[3], "alvos: " + used);  // right after "log:"
        EXPECT_EQ(r.err.find("[ERRO]"), std::string::npos) << r.err;
    }
}

// A folder pattern that a stock folder of Windows holds ("media player" is in
// Program Files\Windows Media Player) ends the run before anything is looked
// at, even one that would remove Program Files.
TEST(ConfigFile, APatternThatReachesAStockFolderOfWindowsEndsTheRun) {
    TempDir dir;
    const std::string empty = dir / "vazio";
    const std::string pf = dir / "pf";
    const std::string player = joinPath({pf, "Windows Media Player"});
    makeDirs(empty);
    makeDirs(player);
    writeText(joinPath({player, "wmplayer.exe"}), "MZ");
    const std::string config = dir / "alvos.json";
    writeText(config, R"({"dirPatterns": ["corvimbra tavrek", "media player"]})");
    const std::string log = dir / "run.log";
    SpawnOptions opts;
    opts.env = isolatedRoots(empty);
    for (auto& [name, value] : opts.env) {
        if (name == "ProgramFiles" || name == "ProgramW6432") value = pf;
    }
    const SpawnResult r = spawnProgram(
        programPath(), {"--yes", "--remove-program-files", "--no-elevate", "--config=" + config, "--log=" + log}, opts);
    expectOnlyErrorLine(r, log,
                        "config " + config + R"( invalida: "dirPatterns": "media player" )" +
                            "tornaria candidato a pasta Windows Media Player");
    EXPECT_EQ(readText(joinPath({player, "wmplayer.exe"})), "MZ");
}
