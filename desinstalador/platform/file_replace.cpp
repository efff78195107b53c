#include "platform/file_replace.h"

#include <chrono>

#include "platform/process_table.h"

namespace {
ContentReplaceHooks hooks;
}  // namespace

void setContentReplaceHooks(ContentReplaceHooks h) { hooks = h; }

const ContentReplaceHooks& contentReplaceHooks() { return hooks; }

std::string besideName(const std::string& path, std::string_view kind, unsigned attempt) {
    const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    return path + "." + std::string(kind) + "-" + std::to_string(currentProcessId()) + "-" +
           std::to_string(now % 1000000007ULL + attempt);
}
