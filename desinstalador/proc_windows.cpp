// Placeholder until this unit is written; replaced by its owner.
#include "proc.h"
Result<std::vector<procInfo>> procScan() { return fail("unimplemented"); }
Status procKill(std::uint32_t) { return fail("unimplemented"); }
bool procWaitExit(std::uint32_t, std::chrono::nanoseconds) { return true; }
