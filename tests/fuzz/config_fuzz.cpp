// Any bytes as alvos.json: a configuration or an error, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const auto decoded = decodeConfig(content);
    if (!decoded) {
        if (decoded.error().text().empty()) std::abort();
        return 0;
    }
    Config cfg = DefaultConfig();
    cfg.overrideFrom(*decoded);
    cfg.sanitize();
    // The lists that must never be empty stay filled, whatever the file said.
    if (cfg.DirScanRoots.empty() || cfg.DirPatterns.empty() || cfg.HostsEntries.empty() ||
        cfg.UninstallerGuids.empty()) {
        std::abort();
    }
    return 0;
}
