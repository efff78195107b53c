#include "platform/tree_removal.h"

#include "base/paths.h"
#include "base/text.h"

namespace {
TreeListedHook treeListedHook = nullptr;
RemovedEntriesHook removedEntriesHook = nullptr;
}  // namespace

void setTreeListedHook(TreeListedHook hook) { treeListedHook = hook; }

void runTreeListedHook(const std::string& folder) {
    if (treeListedHook) treeListedHook(folder);
}

void setRemovedEntriesHook(RemovedEntriesHook hook) { removedEntriesHook = hook; }

void runRemovedEntriesHook(std::size_t count) {
    if (removedEntriesHook && count > 0) removedEntriesHook(count);
}

Error interruptedRemoval(const std::string& path) {
    return Error::keyed("interrupted", "interrompido durante a remocao de " + path);
}

Error pathChanged(const std::string& part) {
    return Error::keyed("pathChanged", "o caminho mudou desde a deteccao: " + part);
}

OpenOutcome classifyOpenStatus(std::int32_t status) {
    constexpr std::int32_t kOplockBreakInProgress = 0x00000108;
    constexpr auto kObjectNameNotFound = static_cast<std::int32_t>(0xC0000034);
    constexpr auto kObjectPathNotFound = static_cast<std::int32_t>(0xC000003A);
    if (status == kOplockBreakInProgress) return OpenOutcome::Busy;
    if (status >= 0) return OpenOutcome::Opened;
    if (status == kObjectNameNotFound || status == kObjectPathNotFound) return OpenOutcome::Missing;
    return OpenOutcome::Failed;
}

std::string withoutLongPrefix(std::string_view path) {
    if (startsWith(path, "\\\\?\\UNC\\")) return "\\\\" + std::string(path.substr(8));
    if (startsWith(path, "\\\\?\\")) return std::string(path.substr(4));
    return std::string(path);
}

namespace {

bool isDrive(std::string_view p) {
    const char c = p.empty() ? '\0' : p[0];
    return p.size() >= 3 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && p[1] == ':' && p[2] == '\\';
}

}  // namespace

std::optional<std::string> windowsRemovalRefusal(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return "caminho recusado para remocao: contem NUL";
    // Bytes without an exact UTF-16 form would reach the system as U+FFFD and
    // name another path, or none: then "not found" would read as removed.
    if (!exactUtf16(path)) {
        // Shown as the system would have read it: U+FFFD for each such byte.
        return "caminho recusado para remocao: nome sem forma UTF-16 exata: " + utf16ToUtf8(utf8ToUtf16(path));
    }
    const std::string plain = withoutLongPrefix(path);
    const std::string refused = "caminho recusado para remocao: " + std::string(path);
    if (plain.find_first_of("*?") != std::string::npos) return refused;
    const std::string clean = cleanWindowsPath(plain);
    if (isDrive(clean)) {
        if (clean.size() == 3) return refused;
        return std::nullopt;
    }
    if (!startsWith(clean, "\\\\")) return refused;
    const size_t share = clean.find('\\', 2);
    if (share == std::string::npos || share == 2) return refused;
    const size_t below = clean.find('\\', share + 1);
    if (below == std::string::npos || below == share + 1 || below + 1 == clean.size()) return refused;
    return std::nullopt;
}
