// Whose orders an elevated run takes: an alvos.json beside the program only
// from folders that no other user can change, and a --config= that came
// through a relaunch from another account likewise. Under Wine every process
// is elevated and a folder's security descriptor follows its Unix mode; the
// native tests run as root.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/paths.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

const std::string kBesideMessage = "[ERRO] alvos.json ao lado do executavel esta numa pasta que outros usuarios podem "
                                   "alterar: ";
const std::string kBesideAdvice = "; copie o programa para uma pasta protegida ou indique o arquivo com --config=";

class TargetFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Natively the limited run (nobody) reaches the program through these.
        for (const std::string& d : {tmp.path(), outer, exeDir, machine}) {
            makeDirs(d);
            setUnixMode(d, 0755);
        }
        fs::copy_file(fsPath(programPath()), fsPath(exe));
        writeText(config, "{\"dirPatterns\": [\"dir-" + token + "\"]}");
    }

    SpawnResult run(std::vector<std::string> args, bool limited = false) {
        makeDirs(target);
        for (const std::string& a : {std::string("--no-elevate"), std::string("--remove-userdata"),
                                     std::string("--remove-program-files"), "--log=" + log}) {
            args.push_back(a);
        }
        SpawnOptions o{.env = isolatedRoots(machine), .limited = limited};
        return spawnProgram(exe, args, o);
    }

    const std::string token = "tf" + std::to_string(std::random_device{}() % 1000000);
    TempDir tmp;
    const std::string outer = tmp / "outer";
    const std::string exeDir = joinPath({outer, "Suporte"});
    const std::string exe = joinPath({exeDir, onWindows() ? "desinstalador.exe" : "desinstalador"});
    const std::string config = joinPath({exeDir, "alvos.json"});
    const std::string machine = tmp / "machine";
    const std::string target = joinPath({machine, "Dir-" + token});
    const std::string log = tmp / "run.log";
};

}  // namespace

TEST_F(TargetFile, BesideAnElevatedProgramOnlyFromProtectedFolders) {
    const struct {
        const char* what;
        std::string open;  // the folder others may change; empty: none
        std::vector<std::string> args;
        std::string refused;  // the message's folder; empty: the file is read
    } cases[] = {
        {"protected folders", "", {}, ""},
        {"the program's folder open to others", exeDir, {}, exeDir},
        {"a folder above it open to others", outer, {}, outer},
        {"named with --config in an elevated run", exeDir, {"--config=" + config}, ""},
    };
    for (const auto& c : cases) {
        if (!c.open.empty()) setUnixMode(c.open, 0777);
        std::vector<std::string> args = c.args;
        args.push_back("--yes");
        const SpawnResult r = run(args);
        if (c.refused.empty()) {
            EXPECT_EQ(r.exitCode, 0) << c.what << r.out << r.err;
            EXPECT_FALSE(exists(target)) << c.what << r.out << r.err;
        } else {
            EXPECT_EQ(r.exitCode, 2) << c.what << r.out << r.err;
            EXPECT_EQ(messages(r.err), std::vector<std::string>{kBesideMessage + c.refused + kBesideAdvice})
                << c.what << r.err;
            EXPECT_EQ(r.out, "") << c.what;
            EXPECT_TRUE(exists(target)) << c.what;
        }
        if (!c.open.empty()) setUnixMode(c.open, 0755);
    }
}

// A run without administrator rights takes the file as it always has.
TEST_F(TargetFile, LimitedRunReadsItFromAnOpenFolder) {
    setUnixMode(exeDir, 0777);
    const SpawnResult r = run({"--dry-run"}, true);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> lines = messages(r.out);
    EXPECT_NE(std::ranges::find(lines, "  dir: " + target + " (instalacao/residuo do Corvimbra)"), lines.end())
        << r.out;
}

// The elevated copy of a relaunch from another account reads a --config= only
// from protected folders: it came from that account, not from us.
TEST_F(TargetFile, ConfigFromAnotherAccountsRelaunchMustBeProtected) {
    const std::string other = "S-1-5-21-9-9-9-1001";
    const std::string named = tmp / "theirs.json";
    writeText(named, "{\"dirPatterns\": [\"dir-" + token + "\"]}");
    setUnixMode(tmp.path(), 0777);
    const SpawnResult refused = run({"--yes", "--config=" + named, "--for-user=" + other, "--elevated"});
    EXPECT_EQ(refused.exitCode, 2) << refused.out << refused.err;
    EXPECT_EQ(messages(refused.err),
              std::vector<std::string>{"[ERRO] alvos.json indicado com --config= esta numa pasta que outros usuarios "
                                       "podem alterar: " + tmp.path() + "; copie-o para uma pasta protegida"})
        << refused.err;
    EXPECT_TRUE(exists(target));

    setUnixMode(tmp.path(), 0755);
    const SpawnResult read = run({"--yes", "--config=" + named, "--for-user=" + other, "--elevated"});
    EXPECT_EQ(read.exitCode, 0) << read.out << read.err;
    EXPECT_FALSE(exists(target));
}
