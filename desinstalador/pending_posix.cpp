// Placeholder until this unit is written; replaced by its owner.
#include "pending.h"
Status scheduleDeleteOnReboot(const std::string&) { return fail("unimplemented"); }
