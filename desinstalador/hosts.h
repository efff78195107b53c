// The hosts file: finding and stripping the lines that name the signer's hosts.
// Whole lines and plain text: nothing parses addresses or names. An empty
// entry matches nothing, so a stray "" cannot empty the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "base/error.h"

// DESINSTALADOR_HOSTS, else SystemRoot\System32\drivers\etc\hosts, else the
// fixed C:\Windows path.
std::string hostsFilePath();

// Calls fn with each line of the content, in order: n line feeds give n + 1
// lines (none for an empty content); carriage returns stay in the lines.
template <class Fn>
void forEachHostsLine(std::string_view content, Fn fn) {
    if (content.empty()) return;
    for (;;) {
        const size_t lf = content.find('\n');
        fn(content.substr(0, lf));
        if (lf == std::string_view::npos) return;
        content.remove_prefix(lf + 1);
    }
}

// Detection: the lines that hold an entry once trimmed (blank ones never),
// trailing CRs removed.
std::vector<std::string> matchingHostsLines(std::string_view content, const StringList& entries);
// The content without the lines that hold an entry, each dropped line with
// its line feed, ending as the content ends (with or without a final line
// feed); nothing when no line holds one. One pass over the content, stripped
// where it lies: sized for files of hundreds of thousands of lines.
std::optional<std::string> strippedHostsContent(std::string content, const StringList& entries);
// Rewrites the file without the matching lines, never leaving it half-written
// (see replaceContent); writes nothing when no line matches. Returns the log
// line that says which road the write took, empty when nothing was written.
[[nodiscard]] Result<std::string> rewriteHosts(const std::string& path, const StringList& entries);
