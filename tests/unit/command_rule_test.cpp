#include "command_rule.h"

#include <gtest/gtest.h>

namespace {

CommandContext signerContext() {
    CommandContext ctx;
    ctx.programNames = {"corvimbra-tavrek.exe", "exec_corvimbra.vbs"};
    ctx.foundFolders = {"C:\\Program Files\\Corvimbra Tavrek", "D:\\Real\\Signer"};
    ctx.variable = [](std::string_view name) -> std::string {
        if (name == "ProgramFiles") return "C:\\Program Files";
        if (name == "LOCALAPPDATA") return "C:\\users\\ana\\AppData\\Local";
        return {};
    };
    return ctx;
}

}  // namespace

TEST(CommandRule, SplitsTheProgramAsCreateProcessDoes) {
    const struct {
        const char* command;
        const char* program;
        std::vector<std::string> arguments;
    } cases[] = {
        {"\"C:\\Program Files\\A B\\x.exe\" -a \"b c\"", "C:\\Program Files\\A B\\x.exe", {"-a", "b c"}},
        {"C:\\Program Files\\A B\\x.exe -a", "C:\\Program Files\\A B\\x.exe", {"-a"}},
        {"  C:\\tools\\run.CMD /q", "C:\\tools\\run.CMD", {"/q"}},
        {"C:\\Program Files\\A B\\x.vbs arg", "C:\\Program", {"Files\\A", "B\\x.vbs", "arg"}},
        {"notepad", "notepad", {}},
        {"\"unterminated quote", "unterminated quote", {}},
        {"", "", {}},
        // the C runtime's quoting: \" is a quote, \\" a backslash closing a run
        {"x.exe a\\\"b \"c d\\\\\" \"e\"\"f\"", "x.exe", {"a\"b", "c d\\", "e\"f"}},
    };
    for (const auto& c : cases) {
        const SplitCommand got = splitCommand(c.command);
        EXPECT_EQ(got.program, c.program) << c.command;
        EXPECT_EQ(got.arguments, c.arguments) << c.command;
    }
}

TEST(CommandRule, DecidesByWhatTheCommandRuns) {
    const struct {
        const char* command;
        bool signer;
    } cases[] = {
        // the program by its name, wherever it is, case ignored
        {"\"C:\\Somewhere\\Corvimbra-Tavrek.EXE\" --tray", true},
        {"E:\\copia\\exec_corvimbra.vbs", true},
        {"\"C:\\x\\my-corvimbra-tavrek.exe\"", false},     // a name that only holds it
        {"\"C:\\x\\corvimbra-tavrek.exe.old\"", false},
        // inside a folder detection found, after expansion
        {"%ProgramFiles%\\Corvimbra Tavrek\\bin\\helper.exe", true},
        {"\"D:\\REAL\\SIGNER\\launch.exe\"", true},
        {"\"C:\\Program Files\\Corvimbra Tavrek Backup\\tool.exe\"", false},  // a sibling, not inside
        {"C:\\Program Files\\Corvimbra Tavrek", false},                       // the folder itself runs nothing
        {"%UNKNOWN%\\Corvimbra Tavrek\\x.exe", false},
        // script hosts and Java: their first argument that is no option
        {"wscript.exe //B \"C:\\Program Files\\Corvimbra Tavrek\\exec_corvimbra.vbs\"", true},
        {"C:\\Windows\\System32\\cscript //nologo \"E:\\x\\exec_corvimbra.vbs\"", true},
        {"cmd /c \"%LOCALAPPDATA%\\Other\\corvimbra-tavrek.exe\"", true},
        {"cmd /c start notepad corvimbra-tavrek.exe", false},  // the first argument is "start"
        {"javaw -jar \"C:\\Program Files\\Corvimbra Tavrek\\app\\signer.jar\"", true},
        {"javaw -cp \"C:\\Program Files\\Corvimbra Tavrek\\lib\\*\" other.Main", false},  // -cp's value is skipped
        {"\"C:\\Program Files\\Java\\bin\\java.exe\" -Xmx512m -cp lib\\* org.palvorinte.signer.tavrek.desktop.Main",
         true},
        {"javaw -cp x org.palvorinte.signer.tavrek.desktop.MainWindow", false},
        {"javaw -cp x org.palvorinte.signer.tavrek.desktop.Main.Inner", false},
        {"javaw -cp x com.org.palvorinte.signer.tavrek.desktop.Main", false},
        {"cmd /c start javaw -cp x org.palvorinte.signer.tavrek.desktop.Main", true},
        // anything else with the signer only as an argument
        {"notepad.exe C:\\x\\corvimbra-tavrek.exe", false},
        {"notepad.exe org.palvorinte.signer.tavrek.desktop.Main", false},
        {"rundll32.exe \"C:\\Program Files\\Corvimbra Tavrek\\x.dll\",Run", false},
        {"", false},
    };
    const CommandContext ctx = signerContext();
    for (const auto& c : cases) EXPECT_EQ(startsSigner(c.command, ctx), c.signer) << c.command;
}

// A script or jar that a host opens by a relative path lies in the
// shortcut's "Start in" folder.
TEST(CommandRule, RelativePathsLieInTheWorkingFolder) {
    const CommandContext ctx = signerContext();
    EXPECT_TRUE(startsSigner("javaw.exe -jar app\\signer.jar", ctx, "%ProgramFiles%\\Corvimbra Tavrek"));
    EXPECT_TRUE(startsSigner("wscript exec.vbs", ctx, "C:\\Program Files\\Corvimbra Tavrek\\bin"));
    // The program itself is found by the system's search, not there.
    EXPECT_FALSE(startsSigner("notepad.exe", ctx, "C:\\Program Files\\Corvimbra Tavrek"));
    EXPECT_FALSE(startsSigner("javaw.exe -jar app\\signer.jar", ctx, "C:\\Program Files\\Other"));
    EXPECT_FALSE(startsSigner("javaw.exe -jar app\\signer.jar", ctx));
    // An absolute path stays where it is, whatever the working folder.
    EXPECT_FALSE(startsSigner("C:\\Other\\helper.exe", ctx, "C:\\Program Files\\Corvimbra Tavrek"));
}

// Empty lists match nothing: a stray "" must not claim every program.
TEST(CommandRule, EmptyEntriesMatchNothing) {
    CommandContext ctx;
    ctx.programNames = {""};
    ctx.foundFolders = {""};
    EXPECT_FALSE(startsSigner("C:\\any\\program.exe", ctx));
    EXPECT_FALSE(startsSigner("%ProgramFiles%\\corvimbra-tavrek.exe", ctx));
    ctx.programNames = {"corvimbra-tavrek.exe"};
    EXPECT_TRUE(startsSigner("%ProgramFiles%\\corvimbra-tavrek.exe", ctx));  // no variables: the name still tells
}
