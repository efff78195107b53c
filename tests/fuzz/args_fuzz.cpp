// Any argument list: parseArgs accepts exactly the known forms and names the
// first unknown argument.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "options.h"

namespace {

bool known(const std::string& a) {
    for (const char* flag : {"--dry-run", "--yes", "--no-elevate", "--remove-program-files", "--remove-userdata",
                             "--check-kill", "--elevated", "--help", "-h"}) {
        if (a == flag) return true;
    }
    return a.rfind("--config=", 0) == 0 || a.rfind("--log=", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Arguments are separated by NUL bytes, as they would be in memory.
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) args.emplace_back();
        else args.back() += static_cast<char>(data[i]);
    }
    const ParsedArgs p = parseArgs(args);
    const std::string* firstUnknown = nullptr;
    for (const std::string& a : args) {
        if (!known(a)) {
            firstUnknown = &a;
            break;
        }
    }
    if (firstUnknown == nullptr) {
        if (p.error) std::abort();
    } else if (!p.error || p.error->text() != "argumento desconhecido: " + *firstUnknown) {
        std::abort();
    }
    return 0;
}
