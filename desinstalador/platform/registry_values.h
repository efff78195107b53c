// The text values of one key of the machine's hive, read whole: for stores
// that other programs own and that this program only reads (the firewall's
// rules).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

struct TextValue {
    std::string name;
    std::string text;
};

// Every REG_SZ and REG_EXPAND_SZ value (unexpanded) of HKLM\<path>, in the
// order listed; none when the key does not exist. Natively there is no
// registry: none.
[[nodiscard]] Result<std::vector<TextValue>> machineTextValues(const std::string& path);
