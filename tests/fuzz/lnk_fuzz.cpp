// Any bytes: the shortcut reader stays inside them, and whatever it reads is
// text that a later call can carry (no NUL inside, valid WTF-8 round trip).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell_link.h"
#include "base/text.h"

namespace {

void check(const std::string& text) {
    if (text.find('\0') != std::string::npos) std::abort();
    if (utf16ToUtf8(utf8ToUtf16(text)) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto link = parseShellLink(bytes);
    if (!link) return 0;
    for (const std::string* text :
         {&link->localPath, &link->relativePath, &link->workingDir, &link->arguments, &link->environmentTarget}) {
        check(*text);
    }
    check(shellLinkTarget(*link, "C:\\Users\\x\\Desktop"));
    if (parseShellLink(bytes) != link) std::abort();  // no state between calls
    return 0;
}
