#include "elevated_writes.h"

#include <optional>

#include "platform/trust.h"

Result<AppendFile::Creation> elevatedCreation(const std::string& path) {
    const std::optional<std::string> part = untrustedPart(path, TrustOwnUser::Yes);
    if (!part) return AppendFile::Creation::OpenOrCreate;
    // A name that nothing holds yet is safe to take: the exclusive create
    // fails if another user is quicker, and follows no link.
    if (pathType(path) == PathType::Missing) return AppendFile::Creation::NewOnly;
    return fail(path + " ja existe e pode ter sido posto ou alterado por outro usuario (" + *part +
                "); uma execucao elevada nao grava nele: indique um arquivo numa pasta protegida");
}
