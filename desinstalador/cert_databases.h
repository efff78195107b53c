// The browsers that keep certificates of their own (Firefox and its kin) do
// so in an NSS database, cert9.db, per browser profile. They are only read:
// the browser owns the file, and a damaged one loses the user's other
// certificates and passwords.
#pragma once

#include <cstdint>
#include <string>

#include "config.h"

// Larger files are left unread: real ones stay far below it.
inline constexpr std::uint64_t kMaxCertDatabaseBytes = 64ull * 1024 * 1024;

// The cert9.db files of the browser profiles below the application-data
// folders given (<folder>\<vendor>[\<product>]\Profiles\<profile>\cert9.db),
// in the order found, that hold one of the encodings whole. Links are not
// followed; what cannot be listed or read is skipped.
StringList certDatabasesHolding(const StringList& appDataFolders, const StringList& encodings);
