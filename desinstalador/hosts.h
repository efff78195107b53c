// The hosts file: finding and stripping the lines that name the signer's hosts.
// Whole lines and plain text: nothing parses addresses or names. An empty
// entry matches nothing, so a stray "" cannot empty the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "error.h"

// DESINSTALADOR_HOSTS, else SystemRoot\System32\drivers\etc\hosts, else the
// fixed C:\Windows path.
std::string hostsFilePath();

// n line feeds give n + 1 lines; carriage returns stay in the lines.
std::vector<std::string> splitHostsLines(std::string_view content);
// Detection: trimmed, non-blank lines holding an entry, trailing CRs removed.
std::vector<std::string> matchingHostsLines(const std::vector<std::string>& lines, const StringList& entries);
std::vector<std::string> stripHostsLines(const std::vector<std::string>& lines, const StringList& entries);
// Rewrites the file without the matching lines, never leaving it half-written
// (see replaceContent); writes nothing when no line matches. Returns the log
// line that says which road the write took, empty when nothing was written.
[[nodiscard]] Result<std::string> rewriteHosts(const std::string& path, const StringList& entries);
