// The relaunch's PowerShell command text and the Windows reading of a command
// line, for the tests that run real PowerShell on the Linux side:
//   relaunch_table command IN OUT   IN: a JSON array of argument lists; OUT:
//                                   the elevation command of each, for the
//                                   program "C:\Suporte\desinstalador.exe"
//   relaunch_table split IN OUT     IN: a JSON array of command-line tails;
//                                   OUT: each as CommandLineToArgvW reads it
//                                   after a program name (Windows only)
// Files carry the text, so no shell or Wine quoting stands between.
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/files.h"
#include "relaunch.h"
#ifdef _WIN32
#include "platform/win.h"
#endif

namespace {

using Json = nlohmann::json;

std::vector<std::string> split(const std::string& tail) {
    std::vector<std::string> out;
#ifdef _WIN32
    int n = 0;
    wchar_t** argv = CommandLineToArgvW(wide("x.exe " + tail).c_str(), &n);
    for (int i = 1; argv && i < n; ++i) out.push_back(narrow(argv[i]));
    LocalFree(argv);
#else
    out.push_back("only the Windows build reads a Windows command line: " + tail);
#endif
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const Result<std::string> in = readFile(argv[2]);
    if (!in) return 2;
    const Json table = Json::parse(*in, nullptr, false);
    if (table.is_discarded()) return 2;
    const std::string mode = argv[1];
    Json out = Json::array();
    for (const Json& item : table) {
        if (mode == "command") {
            out.push_back(elevationCommand("C:\\Suporte\\desinstalador.exe", item.get<std::vector<std::string>>()));
        } else {
            out.push_back(split(item.get<std::string>()));
        }
    }
    return writeFile(argv[3], out.dump()) ? 0 : 1;
}
