// Stands in for the system's taskkill, which under Wine rejects "/t". Found on
// PATH as "taskkill" like the real tool; the test chooses what it does:
//   FAKE_TASKKILL_OUT   written to standard output ("\xHH" gives one raw byte,
//                       so a test can write a single-byte code page)
//   FAKE_TASKKILL_ERR   written to standard error afterwards, the same way
//   FAKE_TASKKILL_EXIT  exit status, unsigned decimal (default 0)
//   FAKE_TASKKILL_ARGS  file that receives the arguments, one per line
//   FAKE_TASKKILL_CONSOLE  file that receives "console" when it was started
//                       with a console, "none" otherwise (Windows)
// It stops no process.
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/system.h"

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s.substr(i, 2) == "\\x" && i + 3 < s.size() && hexDigit(s[i + 2]) >= 0 && hexDigit(s[i + 3]) >= 0) {
            out += static_cast<char>(hexDigit(s[i + 2]) * 16 + hexDigit(s[i + 3]));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string argsFile = getEnv("FAKE_TASKKILL_ARGS");
    if (!argsFile.empty()) {
        std::string lines;
        for (int i = 1; i < argc; ++i) lines += std::string(argv[i]) + "\n";
        (void)writeFile(argsFile, lines);
    }
#ifdef _WIN32
    const std::string consoleFile = getEnv("FAKE_TASKKILL_CONSOLE");
    if (!consoleFile.empty()) (void)writeFile(consoleFile, GetConsoleCP() != 0 ? "console" : "none");
#endif
    writeStdout(unescape(getEnv("FAKE_TASKKILL_OUT")));
    writeStderr(unescape(getEnv("FAKE_TASKKILL_ERR")));
    const std::string exit = getEnv("FAKE_TASKKILL_EXIT");
    return exit.empty() ? 0 : static_cast<int>(static_cast<std::uint32_t>(std::stoul(exit)));
}
