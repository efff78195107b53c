/*
 * Builds Windows shortcut (.lnk) files in memory and checks how parseShellLink reads them and
 * which target shellLinkTarget picks from the result. Each test fills the public fields of a
 * builder, turns them into a byte string with bytes(), and hands that string to the parser, so no
 * shortcut file on disk is needed. One test covers complete shortcuts, the other takes one
 * complete shortcut and expects its truncated or altered copies to be refused.
 */
#include "shell_link.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The bytes of a shortcut, field by field, as the format lays them out.
class LinkBuilder {
public:
    enum : std::uint32_t { IdList = 0x1, Info = 0x2, RelativePath = 0x8, WorkingDir = 0x10, Arguments = 0x20, Unicode = 0x80 };

    std::string idList;      // item IDs, stored as given
    std::string localBase;   // LinkInfo, ANSI
    std::string suffix;
    std::u16string relative, working, arguments;
    std::u16string envTarget;  // EnvironmentVariableDataBlock
    bool terminal = true;

    // Flags are settled first because the header comes before the sections they announce. Each
    // section is written under the same emptiness test that set its bit, so the two must change
    // together. A suffix without a localBase is not written.
    std::string bytes() const {
        std::string b;
        std::uint32_t flags = Unicode;
        if (!idList.empty()) flags |= IdList;
        if (!localBase.empty()) flags |= Info;
        if (!relative.empty()) flags |= RelativePath;
        if (!working.empty()) flags |= WorkingDir;
        if (!arguments.empty()) flags |= Arguments;
        u32(b, 0x4C);
        // The explicit length keeps the embedded zero bytes, at which a plain C string would stop.
        b += std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
        u32(b, flags);
        // Size, class ID and flags take 4 + 16 + 4 = 0x18 bytes; zeros fill the header up to 0x4C.
        b += std::string(0x4C - 0x18, '\0');
        if (!idList.empty()) {
            u16(b, static_cast<std::uint16_t>(idList.size()));
            b += idList;
        }
        if (!localBase.empty()) {
            // Seven 32-bit fields make 0x1C bytes, so the base path starts right after them.
            // Offsets count from the start of LinkInfo, and each + 1 is a terminating NUL.
            const std::uint32_t header = 0x1C;
            const std::uint32_t baseAt = header;
            const std::uint32_t suffixAt = baseAt + static_cast<std::uint32_t>(localBase.size()) + 1;
            const std::uint32_t size = suffixAt + static_cast<std::uint32_t>(suffix.size()) + 1;
            for (std::uint32_t v : {size, header, 1u, 0u, baseAt, 0u, suffixAt}) u32(b, v);
            b += localBase + '\0' + suffix + '\0';
        }
        // The strings carry no tag, so this order is what tells them apart. The count is in UTF-16
        // units without a terminator: "-x" gives 2, then four bytes.
        for (const std::u16string* s : {&relative, &working, &arguments}) {
            if (s->empty()) continue;
            u16(b, static_cast<std::uint16_t>(s->size()));
            for (char16_t c : *s) u16(b, c);
        }
        if (!envTarget.empty()) {
            // The block size covers itself: 4 + 4 + 260 + 520 = 0x314. No header flag announces
            // this block.
            u32(b, 0x314);
            u32(b, 0xA0000001);
            std::string ansi(260, '\0');
            std::string wide(520, '\0');
            // The target must stay under 260 units to fit both buffers and leave a closing NUL.
            // The ANSI copy keeps just the low byte of each unit.
            for (std::size_t i = 0; i < envTarget.size(); ++i) {
                ansi[i] = static_cast<char>(envTarget[i]);
                wide[2 * i] = static_cast<char>(envTarget[i] & 0xFF);
                wide[2 * i + 1] = static_cast<char>(envTarget[i] >> 8);
            }
            b += ansi + wide;
        }
        if (terminal) u32(b, 0);
        return b;
    }

private:
    // Shifts and masks give little-endian bytes on any host.
    static void u16(std::string& b, std::uint16_t v) {
        b += static_cast<char>(v & 0xFF);
        b += static_cast<char>(v >> 8);
    }
    static void u32(std::string& b, std::uint32_t v) {
        u16(b, static_cast<std::uint16_t>(v & 0xFFFF));
        u16(b, static_cast<std::uint16_t>(v >> 16));
    }
};

}  // namespace

TEST(ShellLink, ReadsWhatTheShortcutOpens) {
    LinkBuilder env;
    env.idList = std::string("\x14\x00\x1F\x50", 4) + std::string(16, 'x') + std::string(2, '\0');
    env.localBase = "C:\\Program Files\\Corvimbra Tavrek\\";
    env.suffix = "corvimbra-tavrek.exe";
    env.working = u"%ProgramFiles%\\Corvimbra Tavrek";
    env.arguments = u"--tray \"a b\"";
    env.envTarget = u"%ProgramFiles%\\Corvimbra Tavrek\\corvimbra-tavrek.exe";
    const auto link = parseShellLink(env.bytes());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->localPath, "C:\\Program Files\\Corvimbra Tavrek\\corvimbra-tavrek.exe");
    EXPECT_EQ(link->environmentTarget, "%ProgramFiles%\\Corvimbra Tavrek\\corvimbra-tavrek.exe");
    EXPECT_EQ(link->workingDir, "%ProgramFiles%\\Corvimbra Tavrek");
    EXPECT_EQ(link->arguments, "--tray \"a b\"");
    // The form with variables wins: it names the folder on this machine.
    EXPECT_EQ(shellLinkTarget(*link, "C:\\x"), "%ProgramFiles%\\Corvimbra Tavrek\\corvimbra-tavrek.exe");

    LinkBuilder relative;
    // The two steps up leave Desktop and then ana, so the path resolves from C:\Users.
    relative.relative = u"..\\..\\Tools\\exec_corvimbra.vbs";
    relative.terminal = false;  // extra data is optional
    const auto rel = parseShellLink(relative.bytes());
    ASSERT_TRUE(rel);
    EXPECT_EQ(shellLinkTarget(*rel, "C:\\Users\\ana\\Desktop"), "C:\\Users\\Tools\\exec_corvimbra.vbs");

    LinkBuilder missing;  // a target that is gone reads the same: nothing is looked up
    missing.localBase = "D:\\gone\\x.exe";
    ASSERT_TRUE(parseShellLink(missing.bytes()));
    EXPECT_EQ(shellLinkTarget(*parseShellLink(missing.bytes()), ""), "D:\\gone\\x.exe");

    LinkBuilder none;  // a shortcut to a shell item with no path: no target
    none.idList = std::string(4, 'y');
    ASSERT_TRUE(parseShellLink(none.bytes()));
    EXPECT_EQ(shellLinkTarget(*parseShellLink(none.bytes()), "C:\\x"), "");
}

// A damaged file is no shortcut, wherever it was cut or changed.
TEST(ShellLink, RefusesWhatIsNotWhole) {
    LinkBuilder full;
    full.localBase = "C:\\Program Files\\Corvimbra Tavrek\\";
    full.suffix = "corvimbra-tavrek.exe";
    full.arguments = u"-x";
    full.envTarget = u"%ProgramFiles%\\x.exe";
    const std::string whole = full.bytes();
    ASSERT_TRUE(parseShellLink(whole));
    // Every cut inside the header, LinkInfo, the strings or the data block.
    const std::size_t strings = whole.size() - 4 - 0x314;
    for (std::size_t n = 0; n < strings; ++n) EXPECT_FALSE(parseShellLink(whole.substr(0, n))) << n;
    for (std::size_t n = strings + 1; n < whole.size(); ++n) EXPECT_FALSE(parseShellLink(whole.substr(0, n))) << n;

    std::string otherClass = whole;
    otherClass[4] ^= 1;
    EXPECT_FALSE(parseShellLink(otherClass));
    std::string hugeInfo = whole;
    // With no ID list, LinkInfo starts at 0x4C; this is the top byte of its little-endian size.
    hugeInfo[0x4C + 3] = '\x7F';  // LinkInfo larger than the file
    EXPECT_FALSE(parseShellLink(hugeInfo));
    std::string badOffset = whole;
    // The base offset goes from 0x1C to 0x7F, or 127, past the 84 bytes of LinkInfo.
    badOffset[0x4C + 0x10] = '\x7F';  // local base path outside LinkInfo
    EXPECT_FALSE(parseShellLink(badOffset));
    EXPECT_FALSE(parseShellLink(""));
    EXPECT_FALSE(parseShellLink("[InternetShortcut]\r\nURL=file:///C:/x.exe\r\n"));
    EXPECT_FALSE(parseShellLink(std::string(kMaxShellLinkBytes + 1, '\0')));
}
