// Any bytes as a task definition: the reader stays inside them and its
// bounds, and what it reads is text that the command rule can carry (no NUL,
// valid UTF-8). The Task Scheduler's own XML reader runs only on Windows; this
// is the reader that decides what a definition is before any of it reaches
// the task service.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "task_definition.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto commands = taskExecCommands(bytes);
    if (!commands) return 0;
    if (taskDefinitionUnits(bytes) > bytes.size()) std::abort();
    for (const std::string& command : *commands) {
        if (command.find('\0') != std::string::npos) std::abort();
        if (utf16ToUtf8(utf8ToUtf16(command)) != command) std::abort();
        if (utf8ToUtf16(command).size() > 2 * kMaxTaskValueUnits + 3) std::abort();
    }
    const auto again = taskExecCommands(bytes);  // no state between calls
    if (!again || *again != *commands) std::abort();
    return 0;
}
