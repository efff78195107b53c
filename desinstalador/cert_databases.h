// The browsers that keep certificates of their own (Firefox and its kin) do
// so in an NSS database, cert9.db, per browser profile. They are only read:
// the browser owns the file, and a damaged one loses the user's other
// certificates and passwords.
#pragma once

#include <cstdint>
#include <string>

#include "config.h"

// How much of the databases one run reads. A Firefox cert9.db (SQLite) holds
// from about 200 KiB to a few MiB: 16 MiB leaves room for one grown with many
// imported certificates and site exceptions, and 64 MiB in all for a dozen
// such profiles, while what a user plants (huge files, one file under many
// names) costs at most that.
struct CertDatabaseBounds {
    std::uint64_t each;
    std::uint64_t inAll;
};
inline constexpr CertDatabaseBounds kCertDatabaseBounds{16ull << 20, 64ull << 20};

struct CertDatabaseScan {
    StringList holding;  // the databases that hold one of the encodings
    StringList unread;   // warnings for those left unread by the bounds
};

// The cert9.db files of the browser profiles below the application-data
// folders given (<folder>\<vendor>[\<product>]\Profiles\<profile>\cert9.db),
// in the order found. Each file is read once, by the first of its names
// (hard links are one file). Links are not followed; what cannot be listed
// or read is skipped.
CertDatabaseScan scanCertDatabases(const StringList& appDataFolders, const StringList& encodings,
                                   CertDatabaseBounds bounds = kCertDatabaseBounds);
