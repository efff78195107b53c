#include "platform/trust.h"

#include <algorithm>

#include "base/text.h"

namespace {

// File access rights, as Windows numbers them.
constexpr std::uint32_t kWriteData = 0x2;  // add file, for a folder
constexpr std::uint32_t kAppendData = 0x4;  // add subfolder, for a folder
constexpr std::uint32_t kWriteEa = 0x10;
constexpr std::uint32_t kDeleteChild = 0x40;
constexpr std::uint32_t kWriteAttributes = 0x100;
constexpr std::uint32_t kDelete = 0x10000;
constexpr std::uint32_t kWriteDac = 0x40000;
constexpr std::uint32_t kWriteOwner = 0x80000;
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;
constexpr std::uint32_t kFileAllAccess = 0x1F01FF;
constexpr std::uint32_t kFileGenericWrite = 0x120116;

// Write attributes is among them: it is enough to turn an empty folder into
// a mount point.
constexpr std::uint32_t kObjectChange =
    kWriteData | kAppendData | kWriteEa | kWriteAttributes | kDelete | kDeleteChild | kWriteDac | kWriteOwner;
// A folder above may let others write its attributes, as a stock
// C:\ProgramData does: a mount point or junction can only be set on an empty
// folder, and a folder above holds at least the path's next part, while
// attributes (hidden, read-only, times) do not change what a path names.
constexpr std::uint32_t kAboveChange = kDelete | kDeleteChild | kWriteDac | kWriteOwner;

std::uint32_t mapped(std::uint32_t mask) {
    if (mask & kGenericAll) mask |= kFileAllAccess;
    if (mask & kGenericWrite) mask |= kFileGenericWrite;
    return mask;
}

constexpr const char* kAdministration[] = {
    "S-1-5-32-544",  // Administrators
    "S-1-5-18",      // SYSTEM
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",  // TrustedInstaller
};

}  // namespace

bool trustedPrincipal(const std::string& sid, const std::string& ownUserSid) {
    if (sid.empty()) return false;
    if (!ownUserSid.empty() && equalFold(sid, ownUserSid)) return true;
    return std::ranges::any_of(kAdministration, [&](const char* s) { return equalFold(sid, s); });
}

bool trustedDescriptor(const SecurityInfo& info, TrustRole role, const std::string& ownUserSid) {
    if (!trustedPrincipal(info.owner, ownUserSid) || !info.dacl) return false;
    const std::uint32_t change = role == TrustRole::Object ? kObjectChange : kAboveChange;
    // Deny entries only take rights away: the allow entries decide.
    return std::ranges::none_of(*info.dacl, [&](const AccessEntry& e) {
        if (e.inheritOnly) return false;
        switch (e.type) {
            case AccessEntry::Type::Allow: return (mapped(e.mask) & change) && !trustedPrincipal(e.sid, ownUserSid);
            case AccessEntry::Type::OtherAllow: return true;
            case AccessEntry::Type::Deny: return false;
        }
        return true;
    });
}

Error untrustedInput(const std::string& part) { return Error::keyed("untrustedInput", part); }
Error folderInput() { return Error("e uma pasta, nao um arquivo"); }
Error alreadyReadInput() { return Error::keyed("alreadyRead", "o mesmo arquivo ja foi lido por outro nome"); }
Error tooLargeInput(std::uint64_t maxBytes) {
    return Error::keyed("tooLarge", "arquivo grande demais (mais de " + std::to_string(maxBytes >> 20) + " MiB)");
}
