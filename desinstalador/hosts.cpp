#include "hosts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/system.h"
#include "base/text.h"

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
unsigned char byte(char c) { return static_cast<unsigned char>(c); }

bool isAscii(std::string_view s) {
    size_t i = 0;
    for (std::uint64_t word; i + sizeof word <= s.size(); i += sizeof word) {
        std::memcpy(&word, s.data() + i, sizeof word);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; i < s.size(); ++i) {
        if (byte(s[i]) >= 0x80) return false;
    }
    return true;
}

// Calls fn with the offset of every place where `pattern` (lower-case ASCII,
// not empty) occurs in `text`, ASCII case ignored, from `from` on; fn returns
// where to go on from. Boyer-Moore-Horspool: a hosts file of megabytes costs
// a fraction of one pass over it.
template <class Fn>
void forEachOccurrence(std::string_view text, std::string_view pattern, Fn fn) {
    const size_t m = pattern.size();
    std::array<size_t, 256> skip;
    skip.fill(m);
    for (size_t i = 0; i + 1 < m; ++i) {
        skip[byte(pattern[i])] = m - 1 - i;
        if (pattern[i] >= 'a' && pattern[i] <= 'z') skip[byte(pattern[i]) - ('a' - 'A')] = m - 1 - i;
    }
    for (size_t pos = 0; pos + m <= text.size();) {
        const char last = text[pos + m - 1];
        size_t k = 0;
        while (k < m && asciiLower(text[pos + k]) == pattern[k]) ++k;
        pos = k == m ? fn(pos) : pos + skip[byte(last)];
    }
}

// The line of the content that holds offset pos.
std::string_view lineAt(std::string_view content, size_t pos) {
    const size_t before = pos == 0 ? std::string_view::npos : content.rfind('\n', pos - 1);
    const size_t start = before == std::string_view::npos ? 0 : before + 1;
    const size_t end = content.find('\n', pos);
    return content.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Every line that may hold an entry, in order; the caller applies the
// matching rule to each. An ASCII content (nearly every hosts file, public
// blocking lists of hundreds of thousands of lines among them) is searched
// whole for each entry, where ASCII case folding is the Unicode rule; any
// other content gives all its lines.
std::vector<std::string_view> linesToTest(std::string_view content, const StringList& entries) {
    std::vector<std::string_view> lines;
    if (!isAscii(content)) {
        forEachHostsLine(content, [&](std::string_view line) { lines.push_back(line); });
        return lines;
    }
    for (const std::string& entry : entries) {
        // An entry that is not ASCII once lower-cased cannot occur in ASCII text.
        const std::string pattern = lower(entry);
        if (pattern.empty() || !isAscii(pattern)) continue;
        forEachOccurrence(content, pattern, [&](size_t pos) {
            const std::string_view line = lineAt(content, pos);
            const size_t lineEnd = static_cast<size_t>(line.data() - content.data()) + line.size();
            // An occurrence across a line feed is in no line.
            if (pos + pattern.size() <= lineEnd) lines.push_back(line);
            return pos + pattern.size() <= lineEnd ? lineEnd + 1 : pos + 1;
        });
    }
    std::ranges::sort(lines, {}, [](std::string_view l) { return l.data(); });
    const auto [first, last] = std::ranges::unique(lines, {}, [](std::string_view l) { return l.data(); });
    lines.erase(first, last);
    return lines;
}

}  // namespace

std::string hostsFilePath() {
    if (std::string path = getEnv("DESINSTALADOR_HOSTS"); !path.empty()) return path;
    if (const std::string root = getEnv("SystemRoot"); !root.empty()) return root + "\\System32\\drivers\\etc\\hosts";
    return "C:\\Windows\\System32\\drivers\\etc\\hosts";
}

std::vector<std::string> matchingHostsLines(std::string_view content, const StringList& entries) {
    const FoldPatterns patterns(entries);
    std::vector<std::string> matching;
    for (std::string_view line : linesToTest(content, entries)) {
        const std::string_view trimmed = trimSpaceView(line);
        if (trimmed.empty() || !patterns.foundIn(trimmed)) continue;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        matching.emplace_back(line);
    }
    return matching;
}

std::optional<std::string> strippedHostsContent(std::string content, const StringList& entries) {
    const FoldPatterns patterns(entries);
    // Each dropped line goes with its line feed, and the run of kept lines
    // after it moves down in place: a file of megabytes is never copied
    // whole. The moves write only below the lines still to be tested.
    const bool endedWithLineFeed = endsWith(content, "\n");
    bool dropped = false;
    size_t kept = 0, runStart = 0;
    for (std::string_view line : linesToTest(content, entries)) {
        if (!patterns.foundIn(line)) continue;
        dropped = true;
        const size_t start = static_cast<size_t>(line.data() - content.data());
        if (kept != runStart) std::memmove(content.data() + kept, content.data() + runStart, start - runStart);
        kept += start - runStart;
        runStart = std::min(start + line.size() + 1, content.size());
    }
    if (!dropped) return std::nullopt;
    content.erase(kept, runStart - kept);
    // The file keeps its own ending, with or without a final line feed.
    if (!endedWithLineFeed) {
        while (endsWith(content, "\n")) content.pop_back();
    } else if (!endsWith(content, "\n")) {
        content += '\n';
    }
    return content;
}

Result<std::string> rewriteHosts(const std::string& path, const StringList& entries) {
    auto content = readFile(path);
    if (!content) return fail(content.error());
    const std::optional<std::string> text = strippedHostsContent(std::move(*content), entries);
    // An untouched file keeps its time stamps and attributes.
    if (!text) return std::string();
    const Result<ContentReplaced> written = replaceContent(path, *text);
    if (!written) return fail(written.error());
    if (written->atomic) return "hosts regravado por substituicao atomica: " + path;
    return "hosts regravado no proprio arquivo, com copia de seguranca apagada ao final (substituicao atomica "
           "recusada: " + written->refusal->text() + "): " + path;
}
