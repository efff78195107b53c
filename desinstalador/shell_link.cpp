/*
 * Parses the bytes of a .lnk file into a ShellLink and picks the target out of it. parseShellLink
 * moves one offset through the header, ID list, LinkInfo, strings and extra blocks in that order,
 * because each section's start is known only from the sizes before it. Reads go through one shared
 * Reader, whose `bad` flag is never reset, so several reads can be made before a single check.
 */
#include "shell_link.h"

#include <cstdint>

#include "base/paths.h"
#include "base/text.h"

namespace {

constexpr std::uint32_t kHeaderSize = 0x4C;
// {00021401-0000-0000-C000-000000000046} as stored.
constexpr unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Bits of the header field at 0x14. Most say whether an optional section is present; IsUnicode
// sets the width of the string fields.
enum LinkFlags : std::uint32_t {
    HasLinkTargetIdList = 0x1,
    HasLinkInfo = 0x2,
    HasName = 0x4,
    HasRelativePath = 0x8,
    HasWorkingDir = 0x10,
    HasArguments = 0x20,
    HasIconLocation = 0x40,
    IsUnicode = 0x80,
    ForceNoLinkInfo = 0x100,
};

constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr std::uint32_t kEnvironmentBlock = 0xA0000001;
constexpr std::uint32_t kEnvironmentBlockSize = 0x314;
constexpr std::size_t kEnvironmentAnsiChars = 260;

// Reads little-endian fields; any read past the end sets `bad` and gives 0.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool bad = false;

    std::uint32_t u32(std::size_t at) { return number(at, 4); }
    std::uint16_t u16(std::size_t at) { return static_cast<std::uint16_t>(number(at, 2)); }
    // Written without at + n, which could wrap round; the subtraction is reached only when `at`
    // lies within the bytes.
    bool has(std::size_t at, std::size_t n) const { return at <= bytes_.size() && n <= bytes_.size() - at; }
    std::string_view span(std::size_t at, std::size_t n) {
        if (!has(at, n)) {
            bad = true;
            return {};
        }
        return bytes_.substr(at, n);
    }
    std::size_t size() const { return bytes_.size(); }

private:
    std::uint32_t number(std::size_t at, std::size_t n) {
        const std::string_view s = span(at, n);
        std::uint32_t v = 0;
        // Goes from the last byte to the first, so 4C 00 00 00 gives 0x4C. An empty span leaves 0.
        for (std::size_t i = s.size(); i-- > 0;) v = (v << 8) | static_cast<unsigned char>(s[i]);
        return v;
    }
    std::string_view bytes_;
};

// Text in the system's ANSI code page, read as Windows-1252's superset
// Latin-1: paths of the signer are ASCII, and any byte gives some text.
std::string fromAnsi(std::string_view s) {
    std::u32string runes;
    // The cast keeps bytes from 0x80 up positive where char is signed: 0xE9 becomes U+00E9.
    for (const char c : s) runes.push_back(static_cast<unsigned char>(c));
    return encodeUtf8(runes);
}

std::string fromUtf16(std::string_view s) {
    std::u16string units;
    // An odd byte at the end is dropped.
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(s[i]) | static_cast<unsigned char>(s[i + 1]) << 8));
    }
    return utf16ToUtf8(units);  // stops at the first NUL
}

// A NUL-terminated ANSI or UTF-16 text from `at` up to `end`; nothing when it
// has no terminator there.
std::optional<std::string> terminated(Reader& r, std::size_t at, std::size_t end, bool unicode) {
    const std::size_t unit = unicode ? 2 : 1;
    // Testing the range before reading lets the scan run out without setting `bad`. Stepping by
    // whole units keeps zero halves of two neighbouring UTF-16 characters from passing as a
    // terminator.
    for (std::size_t i = at; r.has(i, unit) && i + unit <= end; i += unit) {
        if (unicode ? r.u16(i) == 0 : r.span(i, 1)[0] == '\0') {
            const std::string_view s = r.span(at, i - at);
            return unicode ? fromUtf16(s) : fromAnsi(s);
        }
    }
    return std::nullopt;
}

// LinkInfo's local base path joined with its common path suffix.
std::optional<std::string> readLinkInfo(Reader& r, std::size_t at, std::size_t& next) {
    const std::uint32_t size = r.u32(at);
    const std::uint32_t headerSize = r.u32(at + 4);
    // 0x1C bytes are the least that hold the suffix offset at 0x18. The Unicode offsets at 0x1C
    // and 0x20 need a header of 0x24.
    if (r.bad || size < 0x1C || !r.has(at, size) || headerSize > size || headerSize < 0x1C) return std::nullopt;
    next = at + size;
    const std::size_t end = at + size;
    const std::uint32_t flags = r.u32(at + 8);
    // No local path is not an error: the empty text lets parsing go on from `next`, while nullopt
    // would reject the whole file.
    if (!(flags & kVolumeIdAndLocalBasePath)) return std::string();
    const bool unicode = headerSize >= 0x24;
    const std::uint32_t baseOffset = unicode ? r.u32(at + 0x1C) : r.u32(at + 0x10);
    const std::uint32_t suffixOffset = unicode ? r.u32(at + 0x20) : r.u32(at + 0x18);
    // Offsets count from the start of LinkInfo, so each must fall inside its size.
    if (r.bad || baseOffset >= size || suffixOffset >= size) return std::nullopt;
    const auto base = terminated(r, at + baseOffset, end, unicode);
    const auto suffix = terminated(r, at + suffixOffset, end, unicode);
    if (!base || !suffix) return std::nullopt;
    if (suffix->empty()) return base;
    // "C:\Apps" and "x.exe" give "C:\Apps\x.exe"; a base such as "C:\" gets no second backslash.
    return *base + (endsWith(*base, "\\") ? "" : "\\") + *suffix;
}

// The target with variables of an EnvironmentVariableDataBlock, among the
// extra data blocks from `at` to the end.
std::optional<std::string> readEnvironmentTarget(Reader& r, std::size_t at) {
    std::string target;
    for (;;) {
        const std::uint32_t size = r.u32(at);
        if (r.bad) return std::nullopt;
        if (size < 4) return target;  // the terminal block
        // A block needs 8 bytes for its size and signature. Sizes below 8 never reach the step at
        // the bottom, so each pass moves forward and the loop ends.
        if (size < 8 || !r.has(at, size)) return std::nullopt;
        if (r.u32(at + 4) == kEnvironmentBlock) {
            // 0x314 is 788: 8 bytes of size and signature, 260 of ANSI text and 520 of UTF-16
            // text.
            if (size != kEnvironmentBlockSize) return std::nullopt;
            const std::size_t ansi = at + 8;
            const std::size_t unicode = ansi + kEnvironmentAnsiChars;
            const auto wide = terminated(r, unicode, at + size, true);
            const auto narrow = terminated(r, ansi, unicode, false);
            // The UTF-16 text wins unless it is empty or unterminated. A later block of this kind
            // replaces the target of an earlier one.
            if (wide && !wide->empty()) target = *wide;
            else if (narrow) target = *narrow;
        }
        at += size;
    }
}

}  // namespace

std::optional<ShellLink> parseShellLink(std::string_view bytes) {
    if (bytes.size() > kMaxShellLinkBytes) return std::nullopt;
    Reader r(bytes);
    if (r.u32(0) != kHeaderSize || r.span(4, 16) != std::string_view(reinterpret_cast<const char*>(kLinkClsid), 16)) {
        return std::nullopt;
    }
    const std::uint32_t flags = r.u32(0x14);
    // The flags end at 0x18, so reading them does not prove that all 0x4C header bytes are there.
    if (r.bad || !r.has(0, kHeaderSize)) return std::nullopt;
    std::size_t at = kHeaderSize;
    if (flags & HasLinkTargetIdList) {
        // The stored length leaves out its own two bytes: a list of 20 moves `at` by 22. Ending
        // exactly at the end of the file is allowed.
        at += 2 + r.u16(at);
        if (r.bad || !r.has(at, 0)) return std::nullopt;
    }
    ShellLink link;
    if ((flags & HasLinkInfo) && !(flags & ForceNoLinkInfo)) {
        std::size_t next = at;
        auto local = readLinkInfo(r, at, next);
        if (!local) return std::nullopt;
        link.localPath = std::move(*local);
        at = next;
    }
    const bool unicode = flags & IsUnicode;
    // The strings lie in this order. Name and icon location are not kept, but must be stepped over
    // to find what follows them.
    for (const std::uint32_t field : {HasName, HasRelativePath, HasWorkingDir, HasArguments, HasIconLocation}) {
        if (!(flags & field)) continue;
        const std::size_t chars = r.u16(at);
        // The stored count is in characters: 5 of them take 10 bytes in UTF-16 and 5 in ANSI.
        const std::size_t n = chars * (unicode ? 2 : 1);
        const std::string_view raw = r.span(at + 2, n);
        if (r.bad) return std::nullopt;
        at += 2 + n;
        // The ANSI text is cut at its first NUL to match what fromUtf16 does.
        std::string text = unicode ? fromUtf16(raw) : fromAnsi(raw.substr(0, raw.find('\0')));
        if (field == HasRelativePath) link.relativePath = std::move(text);
        if (field == HasWorkingDir) link.workingDir = std::move(text);
        if (field == HasArguments) link.arguments = std::move(text);
    }
    // Extra data is optional: a file that ends here is whole.
    if (at < r.size()) {
        auto target = readEnvironmentTarget(r, at);
        if (!target) return std::nullopt;
        link.environmentTarget = std::move(*target);
    }
    return link;
}

std::string shellLinkTarget(const ShellLink& link, std::string_view linkFolder) {
    if (!link.environmentTarget.empty()) return link.environmentTarget;
    if (!link.localPath.empty()) return link.localPath;
    // Without this test the folder would be joined with an empty path, and a shortcut naming no
    // program could seem to have one.
    if (link.relativePath.empty()) return {};
    return joinWindowsPath({linkFolder, link.relativePath});
}
