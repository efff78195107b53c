#include "platform/child_process.h"

#include <utility>

#include "platform/system.h"

Result<std::string> findInPath(const std::string& name) {
    const std::string pathVar = getEnv("PATH");
    for (size_t start = 0; start <= pathVar.size();) {
        size_t end = pathVar.find(kPathListSeparator, start);
        if (end == std::string::npos) end = pathVar.size();
        const std::string_view entry = std::string_view(pathVar).substr(start, end - start);
        start = end + 1;
        if (std::optional<std::string> path = programInPathEntry(entry, name)) return std::move(*path);
    }
    return fail("executavel nao encontrado no PATH: " + name);
}

std::string quoteWindowsArg(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"\\") == std::string_view::npos) return std::string(arg);
    const bool enclose = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
    std::string out;
    if (enclose) out += '"';
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Backslashes right before a quote are doubled, and the quote escaped.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // Trailing backslashes of an enclosed argument would escape the closing quote.
    out.append(enclose ? backslashes * 2 : backslashes, '\\');
    if (enclose) out += '"';
    return out;
}

std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& args) {
    std::string line = quoteWindowsArg(program);
    for (const std::string& a : args) {
        line += ' ';
        line += quoteWindowsArg(a);
    }
    return line;
}
