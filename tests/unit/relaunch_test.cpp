#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/system.h"
#include "relaunch.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

std::string printed(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& a : items) s += std::to_string(a.size()) + ":" + a + "\n";
    return s;
}

}  // namespace

TEST(PowershellQuote, DoublesEverySingleQuoteAndNothingElse) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", "''"},
        {"--yes", "'--yes'"},
        {"--log=C:\\Temp\\o'neil.log", "'--log=C:\\Temp\\o''neil.log'"},
        {"''", "''''''"},
        {"C:\\Program Files\\x\\", "'C:\\Program Files\\x\\'"},
        {"$env:PATH \"q\" `t ; & | @()", "'$env:PATH \"q\" `t ; & | @()'"},
        // U+2018, U+2019, U+201A, U+201B each doubled as itself.
        {"a\xE2\x80\x98" "b", "'a\xE2\x80\x98\xE2\x80\x98" "b'"},
        {"\xE2\x80\x99", "'\xE2\x80\x99\xE2\x80\x99'"},
        {"\xE2\x80\x9A\xE2\x80\x9B", "'\xE2\x80\x9A\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9B'"},
        // Neighbours of those quotes are plain text: U+201C, U+2017.
        {"\xE2\x80\x9C\xE2\x80\x97", "'\xE2\x80\x9C\xE2\x80\x97'"},
        {"Jo\xC3\xA3o's", "'Jo\xC3\xA3o''s'"},
    };
    for (const auto& c : cases) EXPECT_EQ(powershellQuote(c.in), c.out) << c.in;
}

TEST(ElevationCommand, Text) {
    EXPECT_EQ(elevationCommand("C:\\Tools\\d'x.exe", {"--yes", "--elevated"}),
              "Start-Process -FilePath 'C:\\Tools\\d''x.exe' -ArgumentList @('--yes', '--elevated') -Verb RunAs "
              "-PassThru -Wait");
    EXPECT_EQ(elevationCommand("C:\\Program Files\\Suporte\\desinstalador.exe", {"--elevated"}),
              "Start-Process -FilePath 'C:\\Program Files\\Suporte\\desinstalador.exe' -ArgumentList "
              "@('--elevated') -Verb RunAs -PassThru -Wait");
}

// rerunElevated against our stand-in for powershell.exe, found first on PATH
// exactly where the real one would be looked up.
class RerunElevated : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(fsPath(helperPath("fake_powershell")), fsPath(fakeDir_ / "powershell.exe"));
    }
    std::string record() const { return readText(record_); }

    TempDir fakeDir_;
    std::string record_ = fakeDir_ / "record.txt";
    ScopedEnv path_{"PATH", fakeDir_.path() + pathListSeparator() + getEnv("PATH")};
    ScopedEnv recordEnv_{"FAKE_POWERSHELL_RECORD", record_};
};

TEST_F(RerunElevated, StartsTheProgramAgainThroughStartProcess) {
    const ScopedEnv mode("FAKE_POWERSHELL_MODE", "start");
    const Result<std::string> exe = executablePath();
    ASSERT_TRUE(exe) << exe.error().text();
    // The started copy is this test program: it must run no test of its own.
    const std::vector<std::string> args = {
        "--gtest_filter=-*", "--log=C:\\Temp\\o'neil.log", "a \xE2\x80\x98" "b\xE2\x80\x99 $x \"y\" z\\", "",
        "--elevated"};

    const ElevationResult r = rerunElevated(args);

    ASSERT_FALSE(r.error) << r.error->text();
    EXPECT_EQ(r.status, 0);
    const std::string powershell = fakeDir_ / "powershell.exe";
    const std::string commandLine = windowsCommandLine(
        powershell, {"-NoProfile", "-NonInteractive", "-Command", elevationCommand(*exe, args)});
    std::vector<std::string> started{*exe};
    started.insert(started.end(), args.begin(), args.end());
    EXPECT_EQ(record(), commandLine + "\n" + printed(started) + "exit: 0\n");
}

// PowerShell ends normally after the elevated copy; how that copy ended is
// not ours to report.
TEST_F(RerunElevated, ElevatedCopysOwnFailureIsNotPassedOn) {
    const ScopedEnv mode("FAKE_POWERSHELL_MODE", "start");
    // The copy (this test program) cannot write its report below a plain file,
    // and aborts.
    const std::string blocker = fakeDir_ / "blocker";
    writeText(blocker, "");
    const ElevationResult r = rerunElevated({"--gtest_filter=-*", "--gtest_output=xml:" + blocker + "/x.xml"});
    ASSERT_FALSE(r.error) << r.error->text();
    EXPECT_EQ(r.status, 0);
    const std::string rec = record();
    ASSERT_NE(rec.find("\nexit: "), std::string::npos) << rec;
    EXPECT_EQ(rec.find("\nexit: 0\n"), std::string::npos) << rec;
}

TEST_F(RerunElevated, DeclinedPromptIsAnErrorWithPowerShellsOutput) {
    const ScopedEnv mode("FAKE_POWERSHELL_MODE", "decline");
    const ElevationResult r = rerunElevated({"--yes", "--elevated"});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.error->text(),
              "confirmacao UAC nao realizada: Start-Process : A operacao foi cancelada pelo usuario.\r\n"
              "  + CategoryInfo : InvalidOperation");
    EXPECT_NE(record().find("-Command \"Start-Process -FilePath '"), std::string::npos) << record();
}

TEST_F(RerunElevated, MissingPowerShellIsAStartFailure) {
    const TempDir empty;
    const ScopedEnv path("PATH", empty.path());
    const ElevationResult r = rerunElevated({"--elevated"});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.error->text(), "falha ao solicitar elevacao: executavel nao encontrado no PATH: powershell.exe");
    ASSERT_NE(r.error->cause(), nullptr);
    EXPECT_EQ(r.error->ownText(), "falha ao solicitar elevacao");
    EXPECT_FALSE(exists(record_));
}
