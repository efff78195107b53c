// A look-alike process for the process tests: it only sleeps, until it is
// killed or for "--for=N" seconds. Its other arguments are ignored, so a test
// can give it a command line that looks like the signer's JVM, and a copy of
// it under the launcher's file name looks like the launcher. Without
// "--for=" it still ends after five minutes, so a test that dies early
// leaves nothing running for long.
#include <chrono>
#include <string>
#include <string_view>

#include "platform/system.h"

int main(int argc, char** argv) {
    long seconds = 300;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a.starts_with("--for=")) seconds = std::stol(std::string(a.substr(6)));
    }
    sleepFor(std::chrono::seconds(seconds));
    return 0;
}
