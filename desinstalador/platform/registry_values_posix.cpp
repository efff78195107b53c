#include "platform/registry_values.h"

Result<std::vector<TextValue>> machineTextValues(const std::string&) { return std::vector<TextValue>{}; }
