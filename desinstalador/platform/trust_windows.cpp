#include "platform/trust.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "base/paths.h"
#include "platform/nt_files.h"
#include "platform/tree_removal.h"
#include "platform/system.h"
#include "platform/win.h"

namespace {

std::string sidText(PSID sid) {
    UniqueLocalText text;
    if (!sid || !ConvertSidToStringSidW(sid, text.out())) return {};
    return narrow(text.get());
}

AccessEntry readEntry(const void* ace) {
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    const bool inheritOnly = header->AceFlags & INHERIT_ONLY_ACE;
    switch (header->AceType) {
        case ACCESS_ALLOWED_ACE_TYPE: {
            const auto* a = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
            return {AccessEntry::Type::Allow, a->Mask, inheritOnly, sidText(const_cast<DWORD*>(&a->SidStart))};
        }
        case ACCESS_DENIED_ACE_TYPE: {
            const auto* d = static_cast<const ACCESS_DENIED_ACE*>(ace);
            return {AccessEntry::Type::Deny, d->Mask, inheritOnly, sidText(const_cast<DWORD*>(&d->SidStart))};
        }
        case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
        case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
            return {AccessEntry::Type::OtherAllow, 0, inheritOnly, {}};
        default:
            // Audit, alarm and the other deny kinds grant nothing.
            return {AccessEntry::Type::Deny, 0, inheritOnly, {}};
    }
}

// Owner and DACL read through the open handle; nothing when they cannot be.
std::optional<SecurityInfo> securityOf(HANDLE h) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    UniqueSecurityDescriptor sd;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, sd.out()) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    SecurityInfo info{sidText(owner), std::nullopt};
    if (!dacl) return info;
    info.dacl.emplace();
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) return std::nullopt;
        info.dacl->push_back(readEntry(ace));
    }
    return info;
}

enum class Opened { Ok, Missing, Refused };

// The handle's object is the one the path names, not one a link leads to:
// Wine opens a Unix symbolic link as its target whatever the flags, and only
// the final path tells.
bool namedBy(HANDLE h, const std::string& path) {
    const Result<std::string> final = finalPathOf(h, path);
    return final && equalFold(*final, path);
}

// Opens the entry itself, never what a link or junction points to; a reparse
// point of any kind is refused, since the path would lead elsewhere.
Opened openEntry(const std::string& path, UniqueFile& out) {
    out.reset(CreateFileW(longPath(path).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!out) {
        const DWORD err = GetLastError();
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? Opened::Missing : Opened::Refused;
    }
    FILE_ATTRIBUTE_TAG_INFO t;
    if (!GetFileInformationByHandleEx(out.get(), FileAttributeTagInfo, &t, sizeof t) ||
        (t.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !namedBy(out.get(), path)) {
        return Opened::Refused;
    }
    return Opened::Ok;
}

bool trustedHandle(HANDLE h, TrustRole role, TrustOwnUser ownUser) {
    const auto info = securityOf(h);
    return info && trustedDescriptor(*info, role, ownUser == TrustOwnUser::Yes ? currentUserSid() : std::string());
}

// "C:\", "C:\a", "C:\a\b" for C:\a\b; nothing for what is not a plain drive
// path (a share's rights are the server's to decide, and not ours to read).
std::vector<std::string> partsOf(const std::string& path) {
    const std::string clean = cleanWindowsPath(withoutLongPrefix(path));
    if (windowsRemovalRefusal(clean) || clean.size() < 4 || clean[1] != ':' || clean[2] != '\\') return {};
    std::vector<std::string> parts{clean.substr(0, 3)};
    for (size_t cut = clean.find('\\', 3);; cut = clean.find('\\', cut + 1)) {
        parts.push_back(clean.substr(0, cut));
        if (cut == std::string::npos) return parts;
    }
}

}  // namespace

std::optional<std::string> untrustedPart(const std::string& path, TrustOwnUser ownUser) {
    const std::vector<std::string> parts = partsOf(path);
    if (parts.empty()) return path;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool object = i + 1 == parts.size();
        UniqueFile h;
        switch (openEntry(parts[i], h)) {
            case Opened::Ok: break;
            case Opened::Refused: return parts[i];
            case Opened::Missing:
                // A file about to be created: its folder must not take
                // entries from others, who could put theirs there first.
                if (!object) return parts[i];
                if (!trustedObject(parts[i - 1], ownUser)) return parts[i - 1];
                return std::nullopt;
        }
        if (!trustedHandle(h.get(), object ? TrustRole::Object : TrustRole::FolderAbove, ownUser)) return parts[i];
    }
    return std::nullopt;
}

bool trustedObject(const std::string& path, TrustOwnUser ownUser) {
    UniqueFile h;
    return openEntry(cleanWindowsPath(withoutLongPrefix(path)), h) == Opened::Ok && trustedHandle(h.get(), TrustRole::Object, ownUser);
}

namespace {

Result<std::string> readOpened(const std::string& path, std::uint64_t maxBytes, std::optional<TrustOwnUser> trust,
                               const FirstSight& firstSight) {
    const Result<std::string> absolute = absolutePath(path);
    const std::string clean = cleanWindowsPath(withoutLongPrefix(absolute ? *absolute : path));
    UniqueFile h(CreateFileW(longPath(clean).c_str(), GENERIC_READ | READ_CONTROL,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return fail(lastSystemError("open", path));
    FILE_ATTRIBUTE_TAG_INFO t;
    if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &t, sizeof t)) {
        return fail(lastSystemError("GetFileInformationByHandleEx", path));
    }
    if ((t.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !namedBy(h.get(), clean)) {
        return fail(Error::keyed("linkRefused", path + " e um link; recusado"));
    }
    if (t.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fail(folderInput());
    if (firstSight) {
        const std::optional<FileIdentity> id = identityOf(h.get());
        if (!id) return fail(Error("identidade do arquivo nao lida: " + path));
        if (!firstSight(*id)) return fail(alreadyReadInput());
    }
    if (trust) {
        // The folders from the root down first, as untrustedPart names them.
        if (const std::optional<std::string> part = untrustedPart(clean, *trust)) return fail(untrustedInput(*part));
        if (!trustedHandle(h.get(), TrustRole::Object, *trust)) return fail(untrustedInput(clean));
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h.get(), &size)) return fail(lastSystemError("GetFileSizeEx", path));
    if (static_cast<std::uint64_t>(size.QuadPart) > maxBytes) return fail(tooLargeInput(maxBytes));
    std::string content;
    content.reserve(static_cast<size_t>(size.QuadPart));
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) return fail(lastSystemError("read", path));
        if (n == 0) return content;
        // A file that grows while it is read is cut at the limit, not read on.
        if (content.size() + n > maxBytes) return fail(tooLargeInput(maxBytes));
        content.append(buf, n);
    }
}

}  // namespace

Result<std::string> readRelied(const std::string& path, std::uint64_t maxBytes, std::optional<TrustOwnUser> trust) {
    return readOpened(path, maxBytes, trust, {});
}

Result<std::string> readReliedOnce(const std::string& path, std::uint64_t maxBytes, const FirstSight& firstSight) {
    return readOpened(path, maxBytes, std::nullopt, firstSight);
}
