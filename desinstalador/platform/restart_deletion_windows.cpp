#include "platform/restart_deletion.h"

#include <string>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "platform/files.h"
#include "platform/nt_files.h"
#include "platform/system.h"
#include "platform/tree_removal.h"
#include "platform/trust.h"

namespace {

// A folder inside the candidate, relied on whole: trusted by the rule without
// the run's own user, and no reparse point.
bool onlyAdminsCanChangeFolder(const std::string& path) {
    const DWORD attrs = GetFileAttributesW(longPath(path).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    if (const auto hook = restartRegistrationHooks().adminsOnly) return hook(cleanWindowsPath(withoutLongPrefix(path)));
    return trustedObject(path, TrustOwnUser::No);
}

// The first entry that keeps the folder from being empty, down to the
// deepest first one (the path that resisted); nothing when it is empty. A
// folder that cannot be listed is named itself: it cannot be shown empty.
// An entry deleted already but kept by another handle counts too: by then
// its holder may well be gone, and another run says so.
std::optional<std::string> firstEntryLeft(const std::string& folder) {
    std::optional<std::string> left;
    for (std::string at = folder;;) {
        const auto entries = listDir(at);
        if (!entries) return at;
        if (entries->empty()) return left;
        const DirEntry& first = entries->front();
        left = joinWindowsPath({at, first.name});
        if (first.type != EntryType::Folder) return left;
        at = *left;
    }
}

constexpr const wchar_t* kSessionManager = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr const wchar_t* kPendingRenames = L"PendingFileRenameOperations";

// The restart registrations of one call, taken back if the call fails.
class Registrations {
public:
    ~Registrations() {
        if (!kept_) takeBack();
    }
    [[nodiscard]] Status add(const std::string& path, bool isFolder) {
        const std::string text = restartRegistrationText(path, isFolder);
        if (const auto refuse = restartRegistrationHooks().refuse; refuse && refuse(path)) {
            return fail(systemError("MoveFileExW", path, ERROR_ACCESS_DENIED));
        }
        if (!MoveFileExW(wide(text).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
            return fail(lastSystemError("MoveFileExW", path));
        }
        texts_.push_back(wide(text));
        return {};
    }
    void keep() { kept_ = true; }

    // Rewrites the system's list without the pairs this call added: the last
    // pair with each of its texts and no new name.
    void takeBack() {
        if (texts_.empty()) return;
        ScopeExit forget([&] { texts_.clear(); });
        DWORD bytes = 0;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingRenames, RRF_RT_REG_MULTI_SZ, nullptr, nullptr,
                         &bytes) != ERROR_SUCCESS) {
            return;
        }
        std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
        if (RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingRenames, RRF_RT_REG_MULTI_SZ, nullptr,
                         data.data(), &bytes) != ERROR_SUCCESS) {
            return;
        }
        data.resize(bytes / sizeof(wchar_t));
        std::vector<std::pair<std::wstring, std::wstring>> pairs;
        for (size_t i = 0; i < data.size();) {
            const std::wstring from(data.c_str() + i);
            if (from.empty()) break;  // the list's terminator
            i += from.size() + 1;
            std::wstring to = i < data.size() ? std::wstring(data.c_str() + i) : std::wstring();
            i += to.size() + 1;
            pairs.emplace_back(from, std::move(to));
        }
        for (auto t = texts_.rbegin(); t != texts_.rend(); ++t) {
            for (size_t k = pairs.size(); k-- > 0;) {
                if (pairs[k].first == *t && pairs[k].second.empty()) {
                    pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(k));
                    break;
                }
            }
        }
        UniqueKey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, key.out()) != ERROR_SUCCESS) return;
        if (pairs.empty()) {
            RegDeleteValueW(key.get(), kPendingRenames);
            return;
        }
        std::wstring out;
        for (const auto& [from, to] : pairs) {
            out += from;
            out += L'\0';
            out += to;
            out += L'\0';
        }
        out += L'\0';
        RegSetValueExW(key.get(), kPendingRenames, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(out.data()),
                       static_cast<DWORD>(out.size() * sizeof(wchar_t)));
    }

private:
    std::vector<std::wstring> texts_;
    bool kept_ = false;
};

struct Level {
    std::string folder;
    std::vector<DirEntry> entries;
    size_t next = 0;
};

// The entries of an administrators-only folder, each folder after its own
// entries, so the restart empties each folder before it deletes it. Nothing
// but the folder itself when some folder inside is one a user may change.
[[nodiscard]] Result<RestartScope> registerEntries(const std::string& folder, Registrations& done) {
    std::vector<Level> levels;
    auto open = [&](const std::string& path) -> Status {
        auto entries = listDir(path);
        if (!entries) return fail(entries.error());
        levels.push_back({path, std::move(*entries), 0});
        return {};
    };
    if (Status s = open(folder); !s) return fail(s.error());
    while (!levels.empty()) {
        Level& top = levels.back();
        if (top.next == top.entries.size()) {
            const std::string path = top.folder;
            levels.pop_back();
            if (Status s = done.add(path, true); !s) return fail(s.error());
            continue;
        }
        const DirEntry& e = top.entries[top.next++];
        const std::string child = joinWindowsPath({top.folder, e.name});
        if (e.type == EntryType::Link || !isPlainEntry(child)) {
            return fail("link impede a remocao no proximo reboot: " + child);
        }
        if (e.type != EntryType::Folder) {
            if (Status s = done.add(child, false); !s) return fail(s.error());
            continue;
        }
        if (!onlyAdminsCanChangeFolder(child)) return RestartScope::OnlyIfEmpty;
        if (Status s = open(child); !s) return fail(s.error());
    }
    return RestartScope::Whole;
}

}  // namespace

bool onlyAdminsCanChange(const std::string& path) {
    if (windowsRemovalRefusal(path)) return false;
    const auto hook = restartRegistrationHooks().adminsOnly;
    if (!hook) return !untrustedPart(path, TrustOwnUser::No);
    // The hook stands for each folder's owner and DACL, from the drive root
    // down to the path, as the rule climbs them.
    const std::string clean = cleanWindowsPath(withoutLongPrefix(path));
    if (clean.size() < 4 || clean[1] != ':' || !hook(clean.substr(0, 3))) return false;
    for (size_t cut = clean.find('\\', 3);; cut = clean.find('\\', cut + 1)) {
        if (!onlyAdminsCanChangeFolder(clean.substr(0, cut))) return false;
        if (cut == std::string::npos) return true;
    }
}

Result<RestartScope> scheduleDeleteOnReboot(const std::string& path, const Error& why) {
    if (windowsRemovalRefusal(path)) return fail(why);
    const PathType type = pathType(path);
    if (type != PathType::Missing && !isPlainEntry(path)) return fail(why);
    // In a tree a user can change, a folder on the way may be a junction by
    // the restart, and the name would lead the deletion elsewhere.
    const bool trusted = onlyAdminsCanChange(path);
    Registrations done;
    if (type != PathType::Folder) {
        if (!trusted || !done.add(path, false)) return fail(why);
        done.keep();
        return RestartScope::Whole;
    }
    if (trusted) {
        const auto scope = registerEntries(path, done);
        if (!scope) return fail(why);
        if (*scope == RestartScope::Whole) {
            done.keep();
            return RestartScope::Whole;
        }
        done.takeBack();
    }
    // The folder alone goes at the restart only if it is empty by then, and
    // nothing will empty it: what it still holds stays, and so does it.
    if (const auto left = firstEntryLeft(path)) {
        return fail(Error::wrap(*left + " continua presente; a pasta so seria apagada no reboot se estivesse vazia: "
                                        "execute novamente apos reiniciar",
                                why)
                        .keyedAs("untrustedTree"));
    }
    if (!done.add(path, true)) return fail(why);
    done.keep();
    return RestartScope::OnlyIfEmpty;
}
