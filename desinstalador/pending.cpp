// Placeholder until this unit is written; replaced by its owner.
#include "pending.h"
std::string rebootRegistrationText(const std::string&, bool) { return {}; }
