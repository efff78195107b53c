// A look-alike process for the process tests: it only sleeps, until it is
// killed or for "--for=N" seconds. Its other arguments are ignored, so a test
// can give it a command line that looks like the signer's JVM, and a copy of
// it under the launcher's file name looks like the launcher. Without
// "--for=" it still ends after five minutes, so a test that dies early
// leaves nothing running for long. With "--child=EXE" it first starts EXE
// with the same "--for=" as a child of its own, and with "--child-pid=FILE"
// writes that child's PID to FILE once it runs.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/system.h"
#include "support.h"

int main(int argc, char** argv) {
    long seconds = 300;
    std::string childExe;
    std::string childPidFile;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a.starts_with("--for=")) seconds = std::stol(std::string(a.substr(6)));
        if (a.starts_with("--child=")) childExe = a.substr(8);
        if (a.starts_with("--child-pid=")) childPidFile = a.substr(12);
    }
    std::unique_ptr<ChildProcess> child;
    if (!childExe.empty()) {
        child = std::make_unique<ChildProcess>(childExe, std::vector<std::string>{"--for=" + std::to_string(seconds)});
        if (!childPidFile.empty() && !writeFile(childPidFile, std::to_string(child->pid()))) return 2;
    }
    sleepFor(std::chrono::seconds(seconds));
    return 0;
}
