#include "hosts.h"

#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/system.h"
#include "text.h"

std::string hostsFilePath() {
    if (std::string path = getEnv("DESINSTALADOR_HOSTS"); !path.empty()) return path;
    if (const std::string root = getEnv("SystemRoot"); !root.empty()) return root + "\\System32\\drivers\\etc\\hosts";
    return "C:\\Windows\\System32\\drivers\\etc\\hosts";
}

std::vector<std::string> splitHostsLines(std::string_view content) {
    std::vector<std::string> lines;
    if (content.empty()) return lines;
    for (;;) {
        const size_t lf = content.find('\n');
        lines.emplace_back(content.substr(0, lf));
        if (lf == std::string_view::npos) return lines;
        content.remove_prefix(lf + 1);
    }
}

std::vector<std::string> matchingHostsLines(const std::vector<std::string>& lines, const StringList& entries) {
    std::vector<std::string> matching;
    for (const std::string& line : lines) {
        const std::string trimmed = trimSpace(line);
        if (trimmed.empty() || !containsAnyFold(trimmed, entries)) continue;
        std::string shown = line;
        while (!shown.empty() && shown.back() == '\r') shown.pop_back();
        matching.push_back(std::move(shown));
    }
    return matching;
}

std::vector<std::string> stripHostsLines(const std::vector<std::string>& lines, const StringList& entries) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        if (!containsAnyFold(line, entries)) kept.push_back(line);
    }
    return kept;
}

Result<std::string> rewriteHosts(const std::string& path, const StringList& entries) {
    const auto content = readFile(path);
    if (!content) return fail(content.error());
    const std::vector<std::string> lines = splitHostsLines(*content);
    const std::vector<std::string> kept = stripHostsLines(lines, entries);
    // An untouched file keeps its time stamps and attributes.
    if (kept.size() == lines.size()) return std::string();

    std::string text = join(kept, "\n");
    const bool oldEndsWithLf = endsWith(*content, "\n");
    if (!oldEndsWithLf) {
        while (endsWith(text, "\n")) text.pop_back();
    } else if (!endsWith(text, "\n")) {
        text += '\n';
    }
    const Result<ContentReplaced> written = replaceContent(path, text);
    if (!written) return fail(written.error());
    if (written->atomic) return "hosts regravado por substituicao atomica: " + path;
    return "hosts regravado no proprio arquivo, com copia de seguranca apagada ao final (substituicao atomica "
           "recusada: " + written->refusal->text() + "): " + path;
}
