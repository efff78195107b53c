#include "platform/private_folder.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include "base/paths.h"
#include "platform/files.h"
#include "platform/trust.h"

namespace {

constexpr const char* kAdministrators = "S-1-5-32-544";
constexpr const char* kSystem = "S-1-5-18";
constexpr const char* kUsers = "S-1-5-32-545";
constexpr std::uint32_t kFullControl = 0x1F01FF;
// List or read, read attributes and rights, traverse: nothing that changes.
constexpr std::uint32_t kReadAndExecute = 0x1200A9;

constexpr const char* kLevels[] = {"desinstalador", "execucoes"};
constexpr std::string_view kSparePrefix = "desinstalador-";

bool isPlainName(const std::string& name) {
    return !name.empty() && name.size() <= 64 && std::ranges::all_of(name, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

Status trusted(const std::string& folder) {
    if (const std::optional<std::string> part = untrustedPart(folder, TrustOwnUser::Yes)) {
        return fail("pasta que outros usuarios podem alterar: " + *part);
    }
    return {};
}

Status validRun(const std::string& name, const std::string& readerSid) {
    if (!isPlainName(name)) return fail("nome de execucao invalido: " + name);
    if (!readerSid.empty() && !isSidText(readerSid)) return fail("SID invalido: " + readerSid);
    return {};
}

// The run's own folder, which must be new.
Result<std::string> makeNewRunFolder(const std::string& run, const std::string& readerSid) {
    const Result<bool> made = createFolder(run, runFolderRights(readerSid));
    if (!made) return fail(made.error());
    if (!*made) return fail("a pasta da execucao ja existe: " + run);
    if (const Status s = trusted(run); !s) return fail(s.error());
    return run;
}

std::string sparePrefix(const std::string& name) { return std::string(kSparePrefix) + name + "-"; }

}  // namespace

FolderRights runFolderRights(const std::string& readerSid) {
    FolderRights r{kAdministrators, {{kAdministrators, kFullControl, true}, {kSystem, kFullControl, true}}};
    if (!readerSid.empty()) r.grants.push_back({readerSid, kReadAndExecute, true});
    return r;
}

FolderRights runsParentRights() {
    return {kAdministrators,
            {{kAdministrators, kFullControl, true}, {kSystem, kFullControl, true}, {kUsers, kReadAndExecute, false}}};
}

std::string descriptorText(const FolderRights& rights) {
    std::string text = "O:" + rights.owner + "D:P";
    for (const FolderGrant& g : rights.grants) {
        char mask[16];
        std::snprintf(mask, sizeof mask, "0x%x", static_cast<unsigned>(g.mask));
        text += std::string("(A;") + (g.toChildren ? "OICI" : "") + ";" + mask + ";;;" + g.sid + ")";
    }
    return text;
}

bool isSidText(const std::string& sid) {
    return sid.size() > 4 && sid.size() < 200 && sid.starts_with("S-1-") &&
           std::ranges::all_of(sid.substr(4), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

std::string runFolderPath(const std::string& base, const std::string& name) {
    return joinPath({base, kLevels[0], kLevels[1], name});
}

Result<std::string> makeRunFolder(const std::string& base, const std::string& name, const std::string& readerSid) {
    if (const Status s = validRun(name, readerSid); !s) return fail(s.error());
    std::string folder = base;
    for (const char* level : kLevels) {
        folder = joinPath({folder, level});
        if (const Result<bool> made = createFolder(folder, runsParentRights()); !made) return fail(made.error());
        if (const Status s = trusted(folder); !s) return fail(s.error());
    }
    return makeNewRunFolder(joinPath({folder, name}), readerSid);
}

Result<std::string> makeSpareRunFolder(const std::string& base, const std::string& name,
                                       const std::string& readerSid) {
    if (const Status s = validRun(name, readerSid); !s) return fail(s.error());
    return makeNewRunFolder(joinPath({base, sparePrefix(name) + unguessableHex()}), readerSid);
}

std::vector<std::string> spareRunFolders(const std::string& base, const std::string& name) {
    std::vector<std::string> found;
    const Result<std::vector<DirEntry>> entries = listDir(base);
    if (!entries) return found;
    for (const DirEntry& e : *entries) {
        if (e.type == EntryType::Folder && e.name.starts_with(sparePrefix(name))) {
            found.push_back(joinPath({base, e.name}));
        }
    }
    return found;
}
