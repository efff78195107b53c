// UTF-8 text helpers shared by every unit: UTF-16 conversion, locale-free
// Unicode lower case, trimming and small formatting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Paths and names are carried as WTF-8: UTF-8 in which an unpaired UTF-16
// surrogate, which NTFS names may hold, keeps its three-byte form. So the
// name a listing gave is the name a later call receives.

// WTF-8 to UTF-16: a three-byte surrogate form becomes that surrogate; other
// invalid bytes become U+FFFD, one per byte.
std::u16string utf8ToUtf16(std::string_view s);
// UTF-16 to WTF-8; ends at the first NUL unit.
std::string utf16ToUtf8(std::u16string_view s);
// True when the text goes to UTF-16 and back unchanged: it holds no byte that
// the conversion would turn into U+FFFD.
bool exactUtf16(std::string_view s);
// The text for people to read (logs, console): every surrogate form shown as
// U+FFFD. Other bytes pass as they are (a tool's raw output among them).
std::string displayText(std::string_view s);
// The text on one line: every control character (U+0000-U+001F, U+007F,
// U+0085, U+2028, U+2029) written as \n, \r, \t, \xNN or \u{NNNN}, so a
// value from outside cannot start a line of its own in a log.
std::string escapeControls(std::string_view s);
// The lines of a tool's output, each trimmed, empty ones left out.
std::vector<std::string> outputLines(std::string_view s);

// Decodes UTF-8 into code points (invalid bytes as U+FFFD) and back.
std::u32string decodeUtf8(std::string_view s);
std::string encodeUtf8(std::u32string_view s);

// Unicode simple lower-case mapping of one code point / a whole text,
// the same in every build and independent of the locale.
char32_t lowerRune(char32_t c);
std::string lower(std::string_view s);
// Equal under case folding.
bool equalFold(std::string_view a, std::string_view b);
// Some non-empty pattern occurs in the text, both lower-cased: the one
// matching rule of every detector. An empty pattern matches nothing, so one
// stray "" in a pattern list cannot claim every folder, key or line.
bool containsAnyFold(std::string_view text, const std::vector<std::string>& patterns);
// The same rule with the patterns lower-cased once, for a loop over many texts
// (detection asks it of every entry of a folder).
class FoldPatterns {
public:
    explicit FoldPatterns(const std::vector<std::string>& patterns);
    bool foundIn(std::string_view text) const;
    // text already lower-cased
    bool foundInLowered(std::string_view lowered) const;

private:
    std::vector<std::string> lowered_;  // the non-empty patterns, lower-cased
};

bool isSpaceRune(char32_t c);
// White space removed at both ends (Unicode white space).
std::string trimSpace(std::string_view s);
// The same, as a part of s: for loops over many texts that keep none.
std::string_view trimSpaceView(std::string_view s);

std::string itoa(long long v);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
