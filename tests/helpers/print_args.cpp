// Prints the arguments it received, each as "<byte length>:<UTF-8 text>" on a
// line of its own, so tests can see exactly what a command line delivered.
// On Windows the arguments are read back from the raw command line with
// CommandLineToArgvW, the convention that the quoting under test must meet.
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include <string>
#include <vector>

#include "platform/system.h"
#include "support.h"
#ifdef _WIN32
#include "platform/win.h"
#endif

namespace {

std::vector<std::string> arguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    std::vector<std::string> out;
#ifdef _WIN32
    int n = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &n);
    for (int i = 1; wargv && i < n; ++i) out.push_back(narrow(wargv[i]));
    LocalFree(wargv);
#else
    for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
#endif
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    writeStdout(lengthPrefixed(arguments(argc, argv)));
    return 0;
}
