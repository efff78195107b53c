#include "breadth_guard.h"

#include <vector>

#include "base/text.h"

namespace {

// The entry's key names below a software root, as the lookup forms them: a
// leading "SOFTWARE\" dropped, empty names skipped.
std::vector<std::string> keyNames(std::string_view entry) {
    constexpr std::string_view software = "SOFTWARE\\";
    if (entry.size() >= software.size() && equalFold(entry.substr(0, software.size()), software)) {
        entry.remove_prefix(software.size());
    }
    std::vector<std::string> names;
    for (std::size_t start = 0; start <= entry.size();) {
        std::size_t end = entry.find('\\', start);
        if (end == std::string_view::npos) end = entry.size();
        if (end > start) names.emplace_back(entry.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// The system key the entry names or lies in; "WOW6432Node" leads to the
// 32-bit view of the same keys, and named alone is all of it.
std::optional<std::string> systemKeyOf(std::string_view entry) {
    const std::vector<std::string> names = keyNames(entry);
    std::size_t first = 0;
    while (first < names.size() && equalFold(names[first], "WOW6432Node")) ++first;
    if (first > 0 && first == names.size()) return "WOW6432Node";
    if (first == names.size()) return std::nullopt;  // names nothing: skipped by the scan
    for (std::string_view key : kSystemSoftwareKeys) {
        if (equalFold(names[first], key)) return std::string(key);
    }
    return std::nullopt;
}

template <std::size_t N>
std::optional<std::string> matchedName(const std::string& pattern, const std::string_view (&names)[N]) {
    for (std::string_view name : names) {
        if (containsAnyFold(name, {pattern})) return std::string(name);
    }
    return std::nullopt;
}

Error refused(std::string_view key, const std::string& entry, const std::string& what) {
    return Error("\"" + std::string(key) + "\": \"" + entry + "\" tornaria candidato " + what +
                 " do proprio sistema; corrija a entrada");
}

}  // namespace

std::optional<Error> tooBroadEntry(const Config& cfg) {
    for (const std::string& entry : cfg.RegistryKeys) {
        if (const auto key = systemKeyOf(entry)) return refused("registryKeys", entry, "a chave SOFTWARE\\" + *key);
    }
    for (const std::string& pattern : cfg.DirPatterns) {
        if (const auto name = matchedName(pattern, kSystemFolders)) return refused("dirPatterns", pattern, "a pasta " + *name);
    }
    for (const std::string& pattern : cfg.StartMenuGroupPatterns) {
        if (const auto name = matchedName(pattern, kSystemStartMenuGroups)) {
            return refused("startMenuGroupPatterns", pattern, "o grupo " + *name);
        }
    }
    return std::nullopt;
}
