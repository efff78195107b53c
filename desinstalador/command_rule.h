// Whether a command line starts the signer: the one rule behind logon values,
// scheduled tasks and shortcuts found by what they open. A name alone (of a
// value, a task, a shortcut) never decides; only what the command runs does.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The JVM's main class, looked for as a whole word in the arguments of a
// script host or Java.
inline constexpr std::string_view kSignerMainClass = "org.palvorinte.signer.tavrek.desktop.Main";

struct CommandContext {
    // File names of the signer's programs (programNames), compared whole,
    // case ignored.
    std::vector<std::string> programNames;
    // Folders detection found, as found and where they really are: a program
    // inside one of them is the signer's.
    std::vector<std::string> foundFolders;
    // The value of a variable for %NAME% in the command, in the environment
    // of whoever the command runs for; empty leaves %NAME% as written.
    std::function<std::string(std::string_view)> variable;
};

// The command with its variables expanded, split as the system starts it:
// the program, then the arguments.
struct SplitCommand {
    std::string program;
    std::vector<std::string> arguments;
};
// The program as CreateProcess takes it: the quoted text when the command
// starts with a quote; otherwise blank-separated tokens joined until one ends
// in .exe, .com, .bat or .cmd (the first token when none does). The
// arguments follow the C runtime's quoting rules.
SplitCommand splitCommand(std::string_view command);

// The command starts the signer: its program's file name is one of
// programNames, or the program lies inside a found folder, or it is a script
// host or Java (wscript, cscript, cmd, java, javaw) whose first argument that
// is not an option matches that way, or whose arguments hold the main class.
// A relative path that a host opens is taken in `workingFolder` (a
// shortcut's "Start in") when one is given.
bool startsSigner(std::string_view command, const CommandContext& ctx, std::string_view workingFolder = {});
