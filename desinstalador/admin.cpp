// Placeholder until this unit is written; replaced by its owner.
#include "admin.h"
std::string powershellQuote(const std::string& s) { return s; }
std::string elevationCommand(const std::string&, const std::vector<std::string>&) { return {}; }
ElevationResult rerunElevated(const std::vector<std::string>&) { return {}; }
