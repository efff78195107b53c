#include "detect/shortcut_targets.h"

#include <algorithm>

#include "base/paths.h"
#include "base/text.h"
#include "logger.h"
#include "platform/files.h"
#include "platform/system.h"
#include "shell_link.h"

namespace {

// Start Menu trees nest a few levels; the bound keeps a looping tree finite.
constexpr int kMaxDepth = 16;

bool isShortcutName(std::string_view name) { return endsWith(lower(name), ".lnk"); }

std::string quoted(const std::string& program) { return program.starts_with('"') ? program : "\"" + program + "\""; }

struct Walk {
    const CommandContext& ctx;
    Logger& log;
    std::vector<Candidate> found;

    bool insideFound(const std::string& path) const {
        return std::ranges::any_of(ctx.foundFolders, [&](const std::string& f) { return !f.empty() && isWithin(path, f); });
    }

    void shortcut(const std::string& folder, const std::string& path) {
        // One byte past the bound tells a file too large to be a shortcut.
        const auto bytes = readFileHead(path, kMaxShellLinkBytes + 1);
        if (!bytes) {
            if (!isNotFoundError(bytes.error())) warnUnreadable(path, bytes.error());
            return;
        }
        if (bytes->size() > kMaxShellLinkBytes) return;
        const auto link = parseShellLink(*bytes);
        if (!link) return;
        const std::string target = shellLinkTarget(*link, folder);
        if (target.empty()) return;
        const std::string command = quoted(target) + (link->arguments.empty() ? "" : " " + link->arguments);
        if (startsSigner(command, ctx, link->workingDir)) {
            found.push_back({CandidateKind::File, path, "atalho para " + target});
        }
    }

    void warnUnreadable(const std::string& path, const Error& e) {
        log.Warn("atalho ignorado, nao foi possivel le-lo: " + path + " (" + e.text() + ")");
    }

    void folder(const std::string& dir, bool everyDepth, int depth) {
        if (insideFound(dir)) return;
        const auto entries = listDir(dir);
        if (!entries) return;
        for (const DirEntry& e : *entries) {
            const std::string path = joinPath({dir, e.name});
            if (e.type == EntryType::Folder) {
                if (everyDepth && depth < kMaxDepth) folder(path, true, depth + 1);
            } else if (e.type == EntryType::Other && isShortcutName(e.name)) {
                shortcut(dir, path);
            }
        }
    }
};

}  // namespace

std::vector<ShortcutArea> userTargetAreas(const std::string& roaming, const std::string& programs,
                                          const std::string& desktop) {
    std::vector<ShortcutArea> areas;
    // Start Menu\Programs holds StartUp; its parent holds shortcuts of its own.
    if (!programs.empty()) areas.push_back({joinPath({programs, ".."}), true});
    if (!roaming.empty()) {
        const std::string pinned = joinPath({roaming, "Microsoft", "Internet Explorer", "Quick Launch", "User Pinned"});
        areas.push_back({joinPath({pinned, "TaskBar"}), true});
        areas.push_back({joinPath({pinned, "StartMenu"}), true});
    }
    if (!desktop.empty()) areas.push_back({desktop, false});
    return areas;
}

std::vector<ShortcutArea> machineTargetAreas() {
    std::vector<ShortcutArea> areas;
    if (const std::string data = getEnv("PROGRAMDATA"); !data.empty()) {
        areas.push_back({joinPath({data, "Microsoft", "Windows", "Start Menu"}), true});
    }
    if (const std::string pub = getEnv("PUBLIC"); !pub.empty()) areas.push_back({joinPath({pub, "Desktop"}), false});
    return areas;
}

std::vector<Candidate> detectShortcutTargets(const std::vector<ShortcutArea>& areas, const CommandContext& ctx,
                                             Logger& log) {
    Walk walk{ctx, log, {}};
    for (const ShortcutArea& area : areas) walk.folder(area.dir, area.everyDepth, 0);
    return std::move(walk.found);
}
