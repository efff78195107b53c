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

std::string narrowPath(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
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

TEST(ElevationCommand, EachArgumentIsQuotedForACommandLineThenForPowerShell) {
    EXPECT_EQ(elevationCommand("C:\\Tools\\d'x.exe", {"--yes", "--elevated"}),
              "$p = Start-Process -FilePath 'C:\\Tools\\d''x.exe' -ArgumentList @('--yes', '--elevated') -Verb RunAs "
              "-PassThru -Wait -ErrorAction Stop; if ($null -eq $p.ExitCode) { exit 99 }; exit (100 + $p.ExitCode)");
    EXPECT_EQ(elevationCommand("C:\\Program Files\\Suporte\\desinstalador.exe",
                               {"--log=C:\\Users\\Maria Silva\\d.log", "--config=C:\\x\\o'neil.json", "", "--elevated"}),
              "$p = Start-Process -FilePath 'C:\\Program Files\\Suporte\\desinstalador.exe' -ArgumentList "
              "@('\"--log=C:\\Users\\Maria Silva\\d.log\"', '--config=C:\\x\\o''neil.json', '\"\"', '--elevated') "
              "-Verb RunAs -PassThru -Wait -ErrorAction Stop; if ($null -eq $p.ExitCode) { exit 99 }; exit (100 + $p.ExitCode)");
}

TEST(ElevatedArgs, PathsMadeAbsoluteOurLogPassedOnMarkerLast) {
    const std::string cwd = narrowPath(fs::current_path());
    const std::string sep = cwd.find('\\') != std::string::npos ? "\\" : "/";
    const std::string abs = TempDir().path() + sep + "a b.json";
    const struct {
        std::vector<std::string> in;
        std::string log;
        std::vector<std::string> out;
    } cases[] = {
        {{}, "", {"--elevated"}},
        {{"--yes", "--elevated"}, "", {"--yes", "--elevated"}},
        // Only the exact marker is ours to drop.
        {{"--elevated", "--dry-run", "--elevated", "--ELEVATED", "--elevated=1"},
         "",
         {"--dry-run", "--ELEVATED", "--elevated=1", "--elevated"}},
        {{"--config=alvos.json", "--log=d.log", "--report=r.json"},
         "",
         {"--config=" + cwd + sep + "alvos.json", "--log=" + cwd + sep + "d.log", "--report=" + cwd + sep + "r.json",
          "--elevated"}},
        {{"--config=" + abs, "--config=", "--log="}, "", {"--config=" + abs, "--config=", "--log=", "--elevated"}},
        // The log we write stands in for the user's choice, made absolute.
        {{"--log=d.log", "--yes"}, "d.log", {"--yes", "--log=" + cwd + sep + "d.log", "--elevated"}},
        {{"--dry-run"}, abs, {"--dry-run", "--log=" + abs, "--elevated"}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> in = c.in;
        EXPECT_EQ(elevatedArgs(in, c.log, "", ""), c.out) << ::testing::PrintToString(c.in);
        EXPECT_EQ(in, c.in);
    }
}

// The user who asked names their profile, and this run the copy's own
// folder, beside the marker; a --for-user= or --run-id= typed by the caller
// never reaches the copy.
TEST(ElevatedArgs, InvokingUserAndRunBesideTheMarker) {
    const std::string sid = "S-1-5-21-7-1001";
    const std::string id = "20261216-154700-812";
    EXPECT_EQ(elevatedArgs({"--yes"}, "", sid, ""),
              (std::vector<std::string>{"--yes", "--for-user=" + sid, "--elevated"}));
    EXPECT_EQ(elevatedArgs({"--for-user=S-1-5-18", "--all-users", "--elevated"}, "", sid, id),
              (std::vector<std::string>{"--all-users", "--for-user=" + sid, "--run-id=" + id, "--elevated"}));
    EXPECT_EQ(elevatedArgs({"--for-user=S-1-5-18", "--run-id=..", "--yes"}, "", "", ""),
              (std::vector<std::string>{"--yes", "--elevated"}));
}

// rerunElevated against our stand-in for powershell.exe, put exactly where
// the real one is looked up. The copy it starts is this test program, told to
// run no test of its own.
class RerunElevated : public ::testing::Test {
protected:
    std::string record() const { return readText(record_); }

    SystemToolStandIn powershell_{"fake_powershell", "powershell.exe"};
    TempDir dir_;
    std::string record_ = dir_ / "record.txt";
    ScopedEnv recordEnv_{"FAKE_POWERSHELL_RECORD", record_};
};

// Start-Process joins the elements with blanks and quotes nothing: the copy
// must still read back exactly the list it was given.
TEST_F(RerunElevated, TheCopyReceivesExactlyTheList) {
    const ScopedEnv mode("FAKE_POWERSHELL_MODE", "start");
    const Result<std::string> exe = executablePath();
    ASSERT_TRUE(exe) << exe.error().text();
    const std::vector<std::string> args = {
        "--gtest_filter=-*",
        "--log=C:\\Users\\Maria Silva\\d.log",
        "tab\there",
        "say \"hi\"",
        "\"",
        "C:\\Program Files\\x\\",
        "C:\\trailing\\",
        "a\\\"b",
        "a\\\\\"b c",
        "--log=C:\\Temp\\o'neil.log",
        "a \xE2\x80\x98" "b\xE2\x80\x99 \xE2\x80\x9A\xE2\x80\x9B $x",
        "C:\\Users\\Jo\xC3\xA3o\\a\xC3\xA7\xC3\xA3o",
        "",
        "--elevated",
    };

    const ElevationResult r = rerunElevated(args);

    ASSERT_FALSE(r.error) << r.error->text();
    EXPECT_EQ(r.status, ExitCode::Ok);
    EXPECT_TRUE(r.copyRan);
    const std::string rec = record();
    const std::string commandLine = windowsCommandLine(
        powershell_.path(), {"-NoProfile", "-NonInteractive", "-Command", elevationCommand(*exe, args)});
    ASSERT_TRUE(rec.starts_with(commandLine + "\n")) << rec;
    std::vector<std::string> started{*exe};
    started.insert(started.end(), args.begin(), args.end());
    const size_t list = rec.find('\n', rec.find("\nstarted: ") + 1) + 1;
    EXPECT_EQ(rec.substr(list), lengthPrefixed(started) + "exit: 0\n") << rec;
}

TEST_F(RerunElevated, PowerShellsStatusDecides) {
    const struct {
        std::string mode;
        ExitCode status;
        std::string error;  // empty: none
        bool copyRan;
    } cases[] = {
        {"start", ExitCode::Ok, "", true},
        {"extra-arg", ExitCode::Ok, "", true},  // this program takes an unknown argument as a test filter
        {"decline", ExitCode::Elevation,
         "confirmacao UAC nao realizada: Start-Process : A operacao foi cancelada pelo usuario.\r\n"
         "  + CategoryInfo : InvalidOperation",
         false},
        {"ignore", ExitCode::Elevation, "powershell.exe terminou sem executar o comando de elevacao", false},
        {"abnormal", ExitCode::PartialFailure,
         std::string("a copia elevada terminou com o codigo ") + (onWindows() ? "-1073741819" : "137"), true},
    };
    for (const auto& c : cases) {
        const ScopedEnv mode("FAKE_POWERSHELL_MODE", c.mode);
        const ElevationResult r = rerunElevated({"--gtest_filter=-*", "--elevated"});
        EXPECT_EQ(r.status, c.status) << c.mode;
        EXPECT_EQ(r.error ? r.error->text() : "", c.error) << c.mode;
        EXPECT_EQ(r.copyRan, c.copyRan) << c.mode;
    }
}
// Natively only: under Wine the system folder always holds powershell.exe.
TEST_F(RerunElevated, MissingPowerShellIsAStartFailure) {
    if (onWindows()) GTEST_SKIP() << "the system folder holds powershell.exe";
    const TempDir empty;
    const ScopedEnv path("PATH", empty.path());
    const ElevationResult r = rerunElevated({"--elevated"});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.status, ExitCode::Elevation);
    EXPECT_EQ(r.error->text(), "falha ao solicitar elevacao: executavel nao encontrado no PATH: powershell.exe");
    ASSERT_NE(r.error->cause(), nullptr);
    EXPECT_EQ(r.error->ownText(), "falha ao solicitar elevacao");
    EXPECT_FALSE(exists(record_));
}
