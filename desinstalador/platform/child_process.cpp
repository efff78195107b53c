#include "platform/child_process.h"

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
