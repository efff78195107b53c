#include "platform/system.h"

#include <thread>

void sleepFor(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

Error systemError(std::string_view op, std::string_view path, std::uint32_t code) {
    std::string text(op);
    if (!path.empty()) text += " " + std::string(path);
    return Error::system(text + ": " + systemErrorText(code), code);
}
