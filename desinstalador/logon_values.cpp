#include "logon_values.h"

#include "base/text.h"
#include "profiles.h"

namespace {

constexpr std::string_view kDetail = "valor de inicializacao: ";

// The logon key that `below` (a path below the hive) lies in, and the value
// name after it; value names may hold "\", key names may not.
const LogonKey* logonKeyOf(std::string_view below, std::string& valueName) {
    const auto holds = [&](const LogonKey& key) {
        if (below.size() <= key.path.size() || below[key.path.size()] != '\\' ||
            !equalFold(below.substr(0, key.path.size()), key.path)) {
            return false;
        }
        valueName = std::string(below.substr(key.path.size() + 1));
        return true;
    };
    for (const LogonKey& key : kLogonKeys) {
        if (holds(key)) return &key;
    }
    return holds(kStartupFolderMirror) ? &kStartupFolderMirror : nullptr;
}

[[nodiscard]] Status deleteWithMirror(RegistryBackend& reg, Hive hive, const std::string& hivePrefix,
                                      const LogonKey& key, const std::string& name) {
    if (Status s = reg.deleteValue(hive, hivePrefix + std::string(key.path), name); !s) return s;
    if (key.mirror.empty()) return {};
    return reg.deleteValue(hive, hivePrefix + std::string(key.mirror), name);
}

}  // namespace

std::vector<LogonValue> readLogonValues(RegistryBackend& reg, const HiveView& view, UnlistedKeys* unlisted) {
    std::vector<LogonValue> found;
    for (const LogonKey& key : kLogonKeys) {
        const std::unique_ptr<RegistryKey> k = reg.open(view.hive, view.below + std::string(key.path), KeyAccess::QueryValue);
        if (!k) continue;
        const Result<std::vector<RegistryValue>> values = k->textValues();
        if (!values) {
            if (unlisted) unlisted->push_back(view.shown + "\\" + std::string(key.path) + ": " + values.error().text());
            continue;
        }
        for (const RegistryValue& v : *values) {
            found.push_back({view.shown + "\\" + std::string(key.path) + "\\" + v.name, v.text});
        }
    }
    return found;
}

std::vector<Candidate> logonCandidates(const std::vector<LogonValue>& values, const CommandContext& ctx) {
    std::vector<Candidate> found;
    for (const LogonValue& v : values) {
        if (startsSigner(v.command, ctx)) {
            found.push_back({CandidateKind::Regvalue, v.path, std::string(kDetail) + v.command});
        }
    }
    return found;
}

std::vector<std::string> readStartupMirror(RegistryBackend& reg, const HiveView& view) {
    const std::unique_ptr<RegistryKey> k =
        reg.open(view.hive, view.below + std::string(kStartupFolderMirror.path), KeyAccess::QueryValue);
    if (!k) return {};
    Result<std::vector<std::string>> names = k->valueNames();
    return names ? std::move(*names) : std::vector<std::string>{};
}

std::string startupMirrorKey(const HiveView& view) { return view.shown + "\\" + std::string(kStartupFolderMirror.path); }

std::vector<Candidate> startupMirrorCandidates(const std::vector<Candidate>& found, const StartupMirror& mirror) {
    std::vector<Candidate> mirrors;
    if (mirror.folder.empty()) return mirrors;
    for (const Candidate& c : found) {
        if (c.Kind != CandidateKind::File && c.Kind != CandidateKind::Shortcut) continue;
        const std::string_view path = c.Path;
        const std::size_t slash = path.find_last_of("\\/");
        if (slash == std::string_view::npos || !equalFold(path.substr(0, slash), mirror.folder)) continue;
        const std::string_view file = path.substr(slash + 1);
        for (const std::string& name : mirror.names) {
            if (!equalFold(name, file)) continue;
            // Kept while its shortcut is kept: the protection goes with it.
            mirrors.push_back({CandidateKind::Regvalue, mirror.key + "\\" + name,
                               "estado do atalho de inicializacao " + std::string(file), c.UserData, c.ProgramFiles});
        }
    }
    return mirrors;
}

Status deleteLogonValue(RegistryBackend& reg, const Candidate& c) {
    Result<RootedPath> rooted = parseRootedPath(c.Path);
    if (!rooted) return fail(rooted.error());
    std::string sid;
    std::string_view below = rooted->path;
    if (rooted->hive == Hive::Users) {
        const std::size_t sidEnd = below.find('\\');
        sid = std::string(below.substr(0, sidEnd));
        below.remove_prefix(sidEnd + 1);
    }
    std::string name;
    const LogonKey* key = logonKeyOf(below, name);
    if (!key) return fail(Error::keyed("notLogonValue", "valor de inicializacao desconhecido: " + c.Path));
    if (rooted->hive != Hive::Users) return deleteWithMirror(reg, rooted->hive, "", *key, name);
    return withUserHive(reg, profileOf(reg, sid), [&](const std::string& hive) {
        return deleteWithMirror(reg, Hive::Users, hive + "\\", *key, name);
    });
}
