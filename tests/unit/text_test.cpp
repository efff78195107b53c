#include "base/text.h"

#include <gtest/gtest.h>

// Names reach us as UTF-16 and go back to the system as UTF-16: whatever the
// units, the round trip through our text must give the same units back.
TEST(Text, Utf16RoundTripsExactlyThroughWtf8) {
    const struct {
        std::u16string units;
        std::string text;     // the WTF-8 form
        std::string display;  // what a log shows
    } cases[] = {
        {u"C:\\Users\\Corvimbra", "C:\\Users\\Corvimbra", "C:\\Users\\Corvimbra"},
        {u"Jo\u00E3o \U0001F600", "Jo\xC3\xA3o \xF0\x9F\x98\x80", "Jo\xC3\xA3o \xF0\x9F\x98\x80"},
        {u"\U00010400\U0010FFFF", "\xF0\x90\x90\x80\xF4\x8F\xBF\xBF", "\xF0\x90\x90\x80\xF4\x8F\xBF\xBF"},
        {std::u16string{u'a', 0xD800, u'b'}, "a\xED\xA0\x80" "b", "a\xEF\xBF\xBD" "b"},          // lone high
        {std::u16string{u'a', 0xDFFF}, "a\xED\xBF\xBF", "a\xEF\xBF\xBD"},                        // lone low
        {std::u16string{0xDC00, 0xD800}, "\xED\xB0\x80\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
        {std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                // a real pair
        {u"\uFFFD", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16ToUtf8(c.units), c.text) << c.text;
        EXPECT_EQ(utf8ToUtf16(c.text), c.units) << c.text;
        EXPECT_TRUE(exactUtf16(c.text)) << c.text;
        EXPECT_EQ(displayText(c.text), c.display) << c.text;
    }
    EXPECT_EQ(utf16ToUtf8(std::u16string{u'a', 0, u'b'}), "a");  // decoding stops at the first NUL
}

// Bytes that are not WTF-8 have no UTF-16 form: they would turn into U+FFFD
// and name another path.
TEST(Text, InvalidBytesHaveNoExactUtf16) {
    for (const char* s : {"\xE3" "a", "a\xFF", "\xC0\xAF", "\xED\xA0", "\xF4\x90\x80\x80"}) {
        EXPECT_FALSE(exactUtf16(s)) << s;
        EXPECT_NE(utf16ToUtf8(utf8ToUtf16(s)), s);
    }
    EXPECT_EQ(utf8ToUtf16("\xE3" "a"), (std::u16string{0xFFFD, u'a'}));
    EXPECT_EQ(displayText("a\xFF"), "a\xFF");  // not a name: shown as it came
}

TEST(Text, LowerIsUnicodeAndLocaleFree) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"CORVIMBRA Tavrek", "corvimbra tavrek"},
        {"JO\xC3\x83O", "jo\xC3\xA3o"},               // Ã -> ã
        {"\xC3\x89\xC3\x87\xC3\x95", "\xC3\xA9\xC3\xA7\xC3\xB5"},  // ÉÇÕ
        {"\xC4\xB0", "i"},                            // İ -> i (simple mapping)
        {"\xD0\x96", "\xD0\xB6"},                     // Cyrillic Ж -> ж
        {"\xE2\x84\xAA", "k"},                        // Kelvin sign -> k
        {"\xC3\x9F", "\xC3\x9F"},                     // ß has no simple lower case
        {"a\xFF" "B", "a\xEF\xBF\xBD" "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(lower(c.in), c.out) << c.in;
    EXPECT_TRUE(equalFold("{7C19E4B2-58AD}_IS1", "{7c19e4b2-58ad}_is1"));
}

TEST(Text, TrimSpaceKeepsInnerBytes) {
    EXPECT_EQ(trimSpace(" \t\r\n s im \r\n"), "s im");
    EXPECT_EQ(trimSpace("\xC2\xA0x\xE3\x80\x80"), "x");
    EXPECT_EQ(trimSpace("   "), "");
    EXPECT_EQ(trimSpace("\xFF "), "\xFF");
}
