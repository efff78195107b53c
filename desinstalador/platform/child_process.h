// Running a system program as a child process and collecting what it says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

struct ProcessOutput {
    std::uint32_t exitCode;
    std::string output;  // standard output and error together, in the order written
};

// Looks the program up in the absolute PATH entries only (never the
// program's own folder nor the current folder: an elevated run must not start
// a planted copy), trying the name as given and, on Windows, with ".exe";
// folders do not count. Not found is an error.
[[nodiscard]] Result<std::string> findInPath(const std::string& name);

// The platform's halves of that walk: what separates PATH's entries, and the
// program in one entry when the entry counts and holds it.
extern const char kPathListSeparator;
std::optional<std::string> programInPathEntry(std::string_view entry, const std::string& name);

// Runs the program found by findInPath with the arguments, standard input on
// the null device and standard output and error into one pipe that is read
// while the child runs; waits for it without a time limit. An error means it
// could not be started or waited for; any exit status is a result.
[[nodiscard]] Result<ProcessOutput> runProcess(const std::string& program, const std::vector<std::string>& args);

// The Windows convention that CommandLineToArgvW undoes.
std::string quoteWindowsArg(std::string_view arg);
std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& args);
