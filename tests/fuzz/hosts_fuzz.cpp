// Any hosts content and entries: the rewrite leaves the original less exactly
// the lines that hold an entry, and leaves the file alone when none does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hosts.h"
#include "base/paths.h"
#include "platform/files.h"
#include "platform/system.h"
#include "base/text.h"

namespace {

// Line-by-line oracle written apart from the code under test.
bool holdsEntry(std::string_view line, const StringList& entries) {
    const std::string l = lower(line);
    for (const std::string& e : entries) {
        if (!e.empty() && l.find(lower(e)) != std::string::npos) return true;
    }
    return false;
}

std::string expectedRewrite(const std::string& content, const StringList& entries, bool& changed) {
    std::string kept;
    bool first = true;
    changed = false;
    size_t start = 0;
    if (content.empty()) return content;
    for (;;) {
        const size_t end = content.find('\n', start);
        const std::string_view line =
            std::string_view(content).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (holdsEntry(line, entries)) {
            changed = true;
        } else {
            if (!first) kept += '\n';
            kept += line;
            first = false;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (!changed) return content;
    const bool oldEndsLf = content.back() == '\n';
    const bool newEndsLf = !kept.empty() && kept.back() == '\n';
    if (!oldEndsLf && newEndsLf) {
        while (!kept.empty() && kept.back() == '\n') kept.pop_back();
    } else if (oldEndsLf && !newEndsLf) {
        kept += '\n';
    }
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Entries, one per line, then a NUL byte, then the hosts content.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    if (nul == std::string_view::npos) return 0;
    StringList entries;
    size_t start = 0;
    const std::string_view head = input.substr(0, nul);
    while (start <= head.size()) {
        const size_t end = head.find('\n', start);
        entries.emplace_back(head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const std::string content(input.substr(nul + 1));

    static const std::string path = joinPath({tempDir(), "desinstalador-hosts-fuzz-" + itoa(std::rand())});
    if (!writeFile(path, content)) std::abort();
    bool changed = false;
    const std::string want = expectedRewrite(content, entries, changed);
    if (!rewriteHosts(path, entries)) std::abort();
    const auto got = readFile(path);
    if (!got || *got != want) std::abort();
    std::remove(path.c_str());
    return 0;
}
