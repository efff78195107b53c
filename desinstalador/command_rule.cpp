#include "command_rule.h"

#include <algorithm>

#include "base/paths.h"
#include "base/text.h"
#include "profiles.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view skipBlanks(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    return s.substr(i);
}

bool endsInProgramExtension(std::string_view token) {
    const std::string l = lower(token);
    return endsWith(l, ".exe") || endsWith(l, ".com") || endsWith(l, ".bat") || endsWith(l, ".cmd");
}

// The arguments as the C runtime splits them: 2n backslashes and a quote give
// n backslashes and open or close a quoted run; 2n+1 give n and a literal
// quote; backslashes before anything else stay as written.
std::vector<std::string> splitArguments(std::string_view s) {
    std::vector<std::string> args;
    std::size_t i = 0;
    for (;;) {
        while (i < s.size() && isBlank(s[i])) ++i;
        if (i == s.size()) return args;
        std::string arg;
        bool quoted = false;
        while (i < s.size() && (quoted || !isBlank(s[i]))) {
            std::size_t slashes = 0;
            while (i < s.size() && s[i] == '\\') ++slashes, ++i;
            if (i < s.size() && s[i] == '"') {
                arg.append(slashes / 2, '\\');
                if (slashes % 2 == 1) {
                    arg += '"';
                } else if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
                    arg += '"';  // "" inside a quoted run is a quote
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(slashes, '\\');
                if (i < s.size() && (quoted || !isBlank(s[i]))) arg += s[i++];
            }
        }
        args.push_back(std::move(arg));
    }
}

std::string_view fileNameOf(std::string_view path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string pathKey(std::string_view path) { return lower(cleanWindowsPath(path)); }

bool insideFolder(std::string_view path, std::string_view folder) {
    if (folder.empty()) return false;
    std::string prefix = pathKey(folder);
    if (prefix.back() != '\\') prefix += '\\';
    return startsWith(pathKey(path), prefix);
}

bool isRelative(std::string_view path) {
    const bool drive = path.size() >= 2 && path[1] == ':';
    return !drive && !path.starts_with('\\') && !path.starts_with('/');
}

// The program itself is the signer's: by its file name, or by where it is.
bool namesSignerProgram(std::string_view program, const CommandContext& ctx, const std::string& workingFolder) {
    if (program.empty()) return false;
    const std::string_view name = fileNameOf(program);
    if (std::ranges::any_of(ctx.programNames, [&](const std::string& n) { return !n.empty() && equalFold(n, name); })) {
        return true;
    }
    const std::string where =
        isRelative(program) && !workingFolder.empty() ? joinWindowsPath({workingFolder, program}) : std::string(program);
    return std::ranges::any_of(ctx.foundFolders, [&](const std::string& f) { return insideFolder(where, f); });
}

enum class Host { None, Script, Java };

Host hostOf(std::string_view program) {
    std::string name = lower(fileNameOf(program));
    if (endsWith(name, ".exe")) name.resize(name.size() - 4);
    if (name == "wscript" || name == "cscript" || name == "cmd") return Host::Script;
    if (name == "java" || name == "javaw") return Host::Java;
    return Host::None;
}

// Java options whose value is the next argument, not what Java runs.
bool takesValue(std::string_view option) {
    return option == "-cp" || option == "-classpath" || option == "--class-path" || option == "-p" ||
           option == "--module-path";
}

bool isWordByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_' ||
           c == '$' || c == '.';
}

// The main class as a whole name: org.palvorinte...MainWindow or a class
// nested below it is another class.
bool holdsMainClass(std::string_view text) {
    for (std::size_t at = text.find(kSignerMainClass); at != std::string_view::npos;
         at = text.find(kSignerMainClass, at + 1)) {
        const std::size_t end = at + kSignerMainClass.size();
        if ((at == 0 || !isWordByte(text[at - 1])) && (end == text.size() || !isWordByte(text[end]))) return true;
    }
    return false;
}

}  // namespace

SplitCommand splitCommand(std::string_view command) {
    const std::string_view s = skipBlanks(command);
    if (s.empty()) return {};
    if (s.front() == '"') {
        const std::size_t close = s.find('"', 1);
        if (close == std::string_view::npos) return {std::string(s.substr(1)), {}};
        return {std::string(s.substr(1, close - 1)), splitArguments(s.substr(close + 1))};
    }
    // Token ends, from the first: the program runs to the first that ends in
    // a program's extension, or is the first token.
    std::size_t firstEnd = std::string_view::npos;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && !isBlank(s[i])) continue;
        if (i > 0 && !isBlank(s[i - 1])) {
            if (firstEnd == std::string_view::npos) firstEnd = i;
            if (endsInProgramExtension(s.substr(0, i))) return {std::string(s.substr(0, i)), splitArguments(s.substr(i))};
        }
    }
    return {std::string(s.substr(0, firstEnd)), splitArguments(s.substr(firstEnd))};
}

bool startsSigner(std::string_view command, const CommandContext& ctx, std::string_view workingFolder) {
    const auto expand = [&](std::string_view text) {
        return ctx.variable ? expandVariables(text, ctx.variable) : std::string(text);
    };
    const SplitCommand cmd = splitCommand(expand(command));
    const std::string folder = expand(workingFolder);
    // The program is found by the system's search, not in the working
    // folder; only what a host opens is.
    if (namesSignerProgram(cmd.program, ctx, {})) return true;
    const Host host = hostOf(cmd.program);
    if (host == Host::None) return false;
    if (std::ranges::any_of(cmd.arguments, holdsMainClass)) return true;
    const char optionMark = host == Host::Java ? '-' : '/';
    for (std::size_t i = 0; i < cmd.arguments.size(); ++i) {
        const std::string& arg = cmd.arguments[i];
        if (arg.empty()) continue;
        if (arg.front() == optionMark) {
            if (host == Host::Java && takesValue(arg)) ++i;
            continue;
        }
        return namesSignerProgram(arg, ctx, folder);
    }
    return false;
}
