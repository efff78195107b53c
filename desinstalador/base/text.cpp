#include "base/text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

struct LowerRange {
    char32_t first, last;
    int stride, delta;
};

constexpr LowerRange kLowerRanges[] = {
#include "lower_table.inc"
};

// One code point from s at i; advances i. Invalid or truncated sequences,
// overlong forms and (unless allowed) surrogates give U+FFFD for their first
// byte only.
char32_t nextRune(std::string_view s, size_t& i, bool surrogates = false) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0, min = 0;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    if (len == 0 || i + len > s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (!surrogates && isSurrogate(cp))) {
        ++i;
        return kReplacement;
    }
    i += len;
    return cp;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) out += nextRune(s, i);
    return out;
}

std::string encodeUtf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) appendUtf8(out, c);
    return out;
}

std::u16string utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t c = nextRune(s, i, true);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c == 0) break;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, c);  // an unpaired surrogate keeps its three-byte form
    }
    return out;
}

bool exactUtf16(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const size_t at = i;
        if (nextRune(s, i, true) == kReplacement && s.substr(at, i - at) != "\xEF\xBF\xBD") return false;
    }
    return true;
}

std::string displayText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t at = i;
        if (isSurrogate(nextRune(s, i, true))) appendUtf8(out, kReplacement);
        else out.append(s.substr(at, i - at));
    }
    return out;
}

std::string escapeControls(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::string_view rest = s.substr(i);
        char buf[16];
        if (b == '\n') {
            out += "\\n";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b == '\t') {
            out += "\\t";
        } else if (b < 0x20 || b == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            out += buf;
        } else if (rest.starts_with("\xC2\x85")) {
            out += "\\u{0085}";
            ++i;
        } else if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
            std::snprintf(buf, sizeof buf, "\\u{%04X}", 0x2000u + static_cast<unsigned char>(rest[2]) - 0x80u);
            out += buf;
            i += 2;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

std::vector<std::string> outputLines(std::string_view s) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < s.size();) {
        size_t end = s.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = s.size();
        std::string line = trimSpace(s.substr(start, end - start));
        if (!line.empty()) lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

char32_t lowerRune(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    const auto it = std::upper_bound(std::begin(kLowerRanges), std::end(kLowerRanges), c,
                                     [](char32_t v, const LowerRange& r) { return v < r.first; });
    if (it == std::begin(kLowerRanges)) return c;
    const LowerRange& r = *std::prev(it);
    if (c > r.last || (c - r.first) % r.stride != 0) return c;
    return static_cast<char32_t>(static_cast<int>(c) + r.delta);
}

std::string lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += static_cast<char>((b >= 'A' && b <= 'Z') ? b + 32 : b);
            ++i;
        } else {
            appendUtf8(out, lowerRune(nextRune(s, i)));
        }
    }
    return out;
}

bool equalFold(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

bool containsAnyFold(std::string_view text, const std::vector<std::string>& patterns) {
    return FoldPatterns(patterns).foundIn(text);
}

FoldPatterns::FoldPatterns(const std::vector<std::string>& patterns) {
    for (const std::string& p : patterns) {
        if (!p.empty()) lowered_.push_back(lower(p));
    }
}

bool FoldPatterns::foundIn(std::string_view text) const { return foundInLowered(lower(text)); }

bool FoldPatterns::foundInLowered(std::string_view lowered) const {
    return std::ranges::any_of(lowered_, [&](const std::string& p) { return lowered.find(p) != std::string::npos; });
}

bool isSpaceRune(char32_t c) {
    switch (c) {
        case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string trimSpace(std::string_view s) { return std::string(trimSpaceView(s)); }

std::string_view trimSpaceView(std::string_view s) {
    // Work on code points so multi-byte spaces are trimmed too, but keep the
    // original bytes of what stays (invalid bytes included).
    size_t begin = 0;
    while (begin < s.size()) {
        size_t next = begin;
        if (!isSpaceRune(nextRune(s, next))) break;
        begin = next;
    }
    // From the end while the bytes are ASCII, which settles nearly every
    // text at once; past a multi-byte sequence, forward by code points.
    size_t end = s.size();
    while (end > begin && static_cast<unsigned char>(s[end - 1]) < 0x80 && isSpaceRune(s[end - 1])) --end;
    if (end > begin && static_cast<unsigned char>(s[end - 1]) < 0x80) return s.substr(begin, end - begin);
    end = begin;
    for (size_t i = begin; i < s.size();) {
        if (!isSpaceRune(nextRune(s, i))) end = i;
    }
    return s.substr(begin, end - begin);
}

std::string itoa(long long v) { return std::to_string(v); }

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}
