// Whether what an elevated run relies on can be changed from below: a file it
// reads, a folder it writes into or registers deletions in, and every folder
// that leads to them. Trusted are the machine's administration
// (Administrators, SYSTEM, TrustedInstaller) and, where the caller allows, the
// account the run itself runs as.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/files.h"

enum class TrustOwnUser { No, Yes };

// One entry of a DACL as the rule reads it.
struct AccessEntry {
    enum class Type {
        Allow,
        Deny,
        OtherAllow,  // an allow entry of a kind the rule does not read: counts against
    };
    Type type;
    std::uint32_t mask;  // as stored: generic rights not yet mapped
    bool inheritOnly = false;
    std::string sid;  // "S-1-..."
};

// The owner and the DACL of a file or folder.
struct SecurityInfo {
    std::string owner;                             // "S-1-..."; empty when unknown
    std::optional<std::vector<AccessEntry>> dacl;  // none at all (FAT, exFAT, a share): not trusted
};

// The object is what is relied on whole (the file read, the folder written
// into); a folder above it only has to keep its next folder in place, so
// others may add entries to it and change its attributes, but not delete,
// rename, or change its rights or owner.
enum class TrustRole { Object, FolderAbove };

bool trustedPrincipal(const std::string& sid, const std::string& ownUserSid);
// Owned by a trusted principal, and no allow entry in effect gives anyone
// else a right that changes it in its role. ownUserSid empty: the run's own
// user is not trusted.
bool trustedDescriptor(const SecurityInfo& info, TrustRole role, const std::string& ownUserSid);

// Nothing when the path's object and every folder above it up to the volume
// root are trusted; otherwise the first part, from the root down, that is not.
// A link or junction anywhere on the way is not trusted. A path that does
// not exist yet (a file about to be created) is judged by its folder, as the
// object. Natively: owned by root (or the run's own user where allowed) and
// writable by neither group nor others; a folder above with the sticky bit
// passes when the next part is owned by root or the run's own user.
std::optional<std::string> untrustedPart(const std::string& path, TrustOwnUser ownUser);

// The object alone, without the folders above it.
bool trustedObject(const std::string& path, TrustOwnUser ownUser);

// Reads a whole file that the run relies on (alvos.json) through one handle:
// opened without following a link at its name, refused when it is not where
// the path says, and, when `trust` is given, judged on that same handle (and
// by untrustedPart for the folders above), so that what is judged is what is
// read. Errors: the system's for a failed open or read (isNotFoundError
// tells a missing file); "e uma pasta, nao um arquivo"; "arquivo grande
// demais (mais de N MiB)", keyed "tooLarge", past maxBytes; an untrusted
// file or folder as an error keyed "untrustedInput" whose text is the part
// that others can change.
[[nodiscard]] Result<std::string> readRelied(const std::string& path, std::uint64_t maxBytes,
                                             std::optional<TrustOwnUser> trust);

// Asked with the identity of a file just opened: false when it must not be
// read again.
using FirstSight = std::function<bool(const FileIdentity&)>;
// readRelied, without trust, for files that several names may lead to:
// `firstSight` is asked before the size is looked at or a byte read, and a
// file it turns away is an error keyed "alreadyRead".
[[nodiscard]] Result<std::string> readReliedOnce(const std::string& path, std::uint64_t maxBytes,
                                                 const FirstSight& firstSight);

// The errors of readRelied, made alike by both platforms.
Error untrustedInput(const std::string& part);
Error folderInput();
Error alreadyReadInput();
Error tooLargeInput(std::uint64_t maxBytes);
