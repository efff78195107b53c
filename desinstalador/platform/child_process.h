// Running a system program as a child process and collecting what it says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

struct ProcessOutput {
    std::uint32_t exitCode;
    std::string output;  // standard output and error together, in the order written
};

// The program that `runProcess` starts. A bare name is a system tool: on
// Windows `<system folder>\name` (".exe" added when missing), and
// powershell.exe is `<system folder>\WindowsPowerShell\v1.0\powershell.exe`;
// PATH is never searched there, so a folder that users can write cannot
// supply a tool to an administrator's run. Natively the name is looked up in
// the absolute PATH entries only (never the current folder), where the tests
// put their stand-ins. An absolute path is the program itself. Not found is
// an error.
[[nodiscard]] Result<std::string> findProgram(const std::string& name);

// Whether a Windows child gets a console. A console program given one of its
// own gets it without a window, from a console host process that the system
// starts beside it; a tool whose output goes only into our pipe needs none,
// and is spared that process. Natively there is no difference.
enum class ChildConsole { Hidden, None };

// Runs the program found by findProgram with the arguments, standard input on
// the null device and standard output and error into one pipe that is read
// while the child runs; waits for it without a time limit. An error means it
// could not be started or waited for; any exit status is a result.
[[nodiscard]] Result<ProcessOutput> runProcess(const std::string& program, const std::vector<std::string>& args,
                                               ChildConsole console = ChildConsole::Hidden);

// The Windows convention that CommandLineToArgvW undoes.
std::string quoteWindowsArg(std::string_view arg);
std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& args);
