#include "detect/other_programs.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/text.h"
#include "logger.h"
#include "platform/files.h"

namespace {

// Installers write the value with a trailing separator, in quotes, or with
// blanks around it.
std::string unquoted(std::string_view value) {
    std::string_view text = trimSpaceView(value);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = trimSpaceView(text.substr(1, text.size() - 2));
    }
    return std::string(text);
}

struct OtherFolder {
    std::string written;
    const std::string* real = nullptr;  // where it really is, when known
    const InstallFolder* from = nullptr;
};

}  // namespace

std::vector<Candidate> withoutOtherPrograms(std::vector<Candidate> found, const InstallFolders& others, Search& search,
                                            Logger& log) {
    std::vector<OtherFolder> folders;
    for (const InstallFolder& f : others) {
        if (std::string written = unquoted(f.folder); !written.empty()) {
            folders.push_back({std::move(written), nullptr, &f});
        }
    }
    if (folders.empty() || std::ranges::none_of(found, [](const Candidate& c) { return isPathKind(c.Kind); })) {
        return found;
    }
    // Only a plain local path is looked up: a share's would reach out to the
    // network, a relative one would mean our own folder.
    StringList lookedUp;
    for (const OtherFolder& f : folders) {
        if (isPlainLocalPath(f.written)) lookedUp.push_back(f.written);
    }
    search.finals.prefetch(lookedUp, search.helpers);
    for (OtherFolder& f : folders) {
        if (!isPlainLocalPath(f.written)) continue;
        if (const Result<std::string>& where = search.finals.of(f.written)) f.real = &*where;
    }
    std::vector<Candidate> kept;
    for (Candidate& c : found) {
        const OtherFolder* hit = nullptr;
        if (isPathKind(c.Kind)) {
            const Result<std::string>& where = search.finals.of(c.Path);
            const auto holds = [&](const OtherFolder& f) {
                return isWithin(f.written, c.Path) || (where && f.real && isWithin(*f.real, *where));
            };
            if (const auto it = std::ranges::find_if(folders, holds); it != folders.end()) hit = &*it;
        }
        if (!hit) {
            kept.push_back(std::move(c));
            continue;
        }
        log.Warn("pasta de outro programa, nao e candidata: " + c.Path + " (InstallLocation " + hit->written + " em " +
                 hit->from->entry + ")");
    }
    return kept;
}
