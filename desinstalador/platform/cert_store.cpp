#include "platform/cert_store.h"

#include <cstdio>

std::string ipAddressText(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
    if (bytes.size() == 4) {
        return std::to_string(byte(0)) + "." + std::to_string(byte(1)) + "." + std::to_string(byte(2)) + "." +
               std::to_string(byte(3));
    }
    if (bytes.size() != 16) return {};
    unsigned groups[8];
    for (std::size_t g = 0; g < 8; ++g) groups[g] = byte(2 * g) << 8 | byte(2 * g + 1);
    // The longest run of zero groups (two or more, the first when tied) becomes "::".
    std::size_t bestAt = 8, bestLength = 1;
    for (std::size_t g = 0; g < 8;) {
        std::size_t end = g;
        while (end < 8 && groups[end] == 0) ++end;
        if (end - g > bestLength) bestAt = g, bestLength = end - g;
        g = end == g ? g + 1 : end;
    }
    std::string text;
    for (std::size_t g = 0; g < 8; ++g) {
        if (g == bestAt) {
            text += "::";
            g += bestLength - 1;
            continue;
        }
        if (!text.empty() && text.back() != ':') text += ':';
        char hex[5];
        std::snprintf(hex, sizeof hex, "%x", groups[g]);
        text += hex;
    }
    return text;
}
