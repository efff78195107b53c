#include "text.h"

#include <gtest/gtest.h>

TEST(Text, Utf16RoundTripAndReplacement) {
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16("C:\\Users\\Jo\xC3\xA3o \xF0\x9F\x98\x80")), "C:\\Users\\Jo\xC3\xA3o \xF0\x9F\x98\x80");
    // An unpaired surrogate becomes U+FFFD; decoding stops at the first NUL.
    EXPECT_EQ(utf16ToUtf8(std::u16string{u'a', 0xD800, u'b'}), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf16ToUtf8(std::u16string{u'a', 0xDC00}), "a\xEF\xBF\xBD");
    EXPECT_EQ(utf16ToUtf8(std::u16string{u'a', 0, u'b'}), "a");
    // Invalid UTF-8 bytes become U+FFFD one by one.
    EXPECT_EQ(utf8ToUtf16("\xE3" "a"), (std::u16string{0xFFFD, u'a'}));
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
