#include "platform/restart_deletion.h"

#include "platform/trust.h"

// Nothing here deletes at the next start: the path's own failure stands.
Result<RestartScope> scheduleDeleteOnReboot(const std::string&, const Error& why) { return fail(why); }

bool onlyAdminsCanChange(const std::string& path) { return !untrustedPart(path, TrustOwnUser::No); }
