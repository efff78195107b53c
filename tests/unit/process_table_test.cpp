#include "platform/process_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "look_alikes.h"
#include "platform/system.h"
#include "signer_processes.h"
#include "support.h"
#include "base/text.h"

namespace {

// Remote memory made of a few regions; a read past a region's end gives what
// is there, a read outside every region gives nothing. Reads are recorded.
class FakeMemory {
public:
    void put(std::uint64_t address, std::string bytes) { regions_[address] = std::move(bytes); }
    std::optional<std::string> operator()(std::uint64_t address, std::size_t size) {
        reads.push_back(address);
        auto it = regions_.upper_bound(address);
        if (size == 0 || it == regions_.begin()) return std::nullopt;
        --it;
        const std::uint64_t offset = address - it->first;
        if (offset >= it->second.size()) return std::nullopt;
        return it->second.substr(offset, size);
    }
    std::vector<std::uint64_t> reads;

private:
    std::map<std::uint64_t, std::string> regions_;
};

std::string le(std::uint64_t v, size_t width) {
    std::string b;
    for (size_t i = 0; i < width; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}

std::string utf16le(std::u16string_view s) {
    std::string b;
    for (char16_t u : s) b += le(u, 2);
    return b;
}

// Bytes a wrong offset or a too wide pointer read would pick up.
std::string junk(size_t n) { return std::string(n, '\xCC'); }

struct FakeProcess {
    FakeMemory memory;
    std::uint64_t block;
    std::uint64_t buffer;
};

// An environment block, its parameters and the command-line text where the
// layout puts them. The 64-bit addresses lie above 4 GiB, so a pointer cut to
// 32 bits misses; the 32-bit pointers are followed by junk, so a 64-bit read
// of them misses too.
FakeProcess fakeProcess(bool wow64, std::uint16_t length, const std::string& text) {
    FakeProcess p;
    const CommandLineLayout& layout = commandLineLayout(wow64);
    const size_t width = layout.pointerBits / 8;
    std::uint64_t params;
    if (wow64) {
        p.block = 0x7EFDE000;
        params = 0x00402000;
        p.buffer = 0x00404000;
    } else {
        p.block = 0x7FF712340000;
        params = 0x100002000;
        p.buffer = 0x200004000;
    }
    std::string block = junk(0x100);
    block.replace(layout.parametersOffset, width, le(params, width));
    std::string parameters = junk(0x100);
    parameters.replace(layout.lengthOffset, 2, le(length, 2));
    parameters.replace(layout.bufferOffset, width, le(p.buffer, width));
    p.memory.put(p.block, block);
    p.memory.put(params, parameters);
    p.memory.put(p.buffer, text);
    return p;
}

}  // namespace

TEST(ProcCommandLineLayout, ReadsTheCommandLineThroughEachLayout) {
    const std::string line = "\"C:\\Program Files\\Jo\xC3\xA3o\\java.exe\" -cp x " + std::string(kMainClass);
    const std::u16string units = utf8ToUtf16(line);
    const auto length = static_cast<std::uint16_t>(units.size() * 2);
    for (bool wow64 : {false, true}) {
        FakeProcess p = fakeProcess(wow64, length, utf16le(units) + utf16le(u"tail"));
        EXPECT_EQ(readCommandLine(p.memory, p.block, commandLineLayout(wow64)), line) << "wow64=" << wow64;
        // The layouts are not interchangeable: the other one finds nothing.
        FakeProcess q = fakeProcess(wow64, length, utf16le(units));
        EXPECT_EQ(readCommandLine(q.memory, q.block, commandLineLayout(!wow64)), "") << "wow64=" << wow64;
    }
}

TEST(ProcCommandLineLayout, LengthAndTextEdges) {
    const struct {
        const char* what;
        std::uint16_t length;
        std::u16string text;
        std::string expected;
    } cases[] = {
        {"odd length drops the last byte", 5, u"abc", "ab"},
        {"NUL unit ends the text", 10, std::u16string(u"ab\0cd", 5), "ab"},
        {"unpaired surrogate", 6, std::u16string{u'a', 0xD800, u'b'}, "a\xED\xA0\x80" "b"},  // kept exact (WTF-8)
        {"buffer shorter than the length", 100, u"abc", "abc"},
    };
    for (bool wow64 : {false, true}) {
        for (const auto& c : cases) {
            FakeProcess p = fakeProcess(wow64, c.length, utf16le(c.text));
            EXPECT_EQ(readCommandLine(p.memory, p.block, commandLineLayout(wow64)), c.expected)
                << c.what << ", wow64=" << wow64;
        }
    }
}

TEST(ProcCommandLineLayout, ZeroLengthOrUnreadableBlockGivesEmptyText) {
    for (bool wow64 : {false, true}) {
        FakeProcess p = fakeProcess(wow64, 0, utf16le(u"never read"));
        EXPECT_EQ(readCommandLine(p.memory, p.block, commandLineLayout(wow64)), "");
        EXPECT_EQ(std::count(p.memory.reads.begin(), p.memory.reads.end(), p.buffer), 0) << "wow64=" << wow64;

        FakeProcess q = fakeProcess(wow64, 8, utf16le(u"text"));
        EXPECT_EQ(readCommandLine(q.memory, q.block + 0x10000, commandLineLayout(wow64)), "");
    }
}

TEST(ProcScan, ListsRunningProcessesWithLowerCaseImageAndCommandLine) {
    TempDir dir;
    ChildProcess launcher(copyHelper("sleeper", dir / "CORVIMBRA-Tavrek.EXE"), {"--for=120"});
    ChildProcess jvm(helperPath("sleeper"), {"--for=120", "-Dnome=Jo\xC3\xA3o da Silva", kMainClass});
    ASSERT_TRUE(commandLineShows(launcher.pid(), "--for=120"));
    ASSERT_TRUE(commandLineShows(jvm.pid(), kMainClass));

    const Result<std::vector<procInfo>> list = procScan();
    ASSERT_TRUE(list) << list.error().text();
    const procInfo* l = findPid(*list, launcher.pid());
    const procInfo* j = findPid(*list, jvm.pid());
    ASSERT_TRUE(l && j);
    EXPECT_EQ(l->Image, "corvimbra-tavrek.exe");
    EXPECT_NE(l->CommandLine.find("CORVIMBRA-Tavrek.EXE"), std::string::npos) << l->CommandLine;
    EXPECT_EQ(j->Image, fileName(helperPath("sleeper")));
    EXPECT_NE(j->CommandLine.find("-Dnome=Jo\xC3\xA3o da Silva"), std::string::npos) << j->CommandLine;
    EXPECT_NE(j->CommandLine.find(kMainClass), std::string::npos) << j->CommandLine;
    EXPECT_FALSE(l->Wow64);
    EXPECT_FALSE(j->Wow64);
    // Both children have the same parent: this test program.
    EXPECT_EQ(l->ParentPID, j->ParentPID);
    EXPECT_NE(findPid(*list, l->ParentPID), nullptr);
}

// PID reuse cannot be provoked here: a snapshot entry with another creation
// time or image stands for the process that the PID named before.
TEST(ProcStop, StopsOnlyTheProcessTheSnapshotSaw) {
    ChildProcess child(helperPath("sleeper"), {"--for=120"});
    ASSERT_TRUE(commandLineShows(child.pid(), "--for=120"));
    const Result<std::vector<procInfo>> list = procScan();
    ASSERT_TRUE(list) << list.error().text();
    const procInfo* seen = findPid(*list, child.pid());
    ASSERT_TRUE(seen);
    ASSERT_NE(seen->CreationTime, 0u);

    procInfo later = *seen, earlier = *seen, otherImage = *seen, unknown = *seen;
    later.CreationTime += 1;
    earlier.CreationTime -= 1;
    otherImage.Image = "corvimbra-tavrek.exe";
    unknown.CreationTime = 0;
    for (const procInfo& p : {later, earlier, otherImage, unknown}) {
        const Result<bool> r = procStop(p, std::chrono::seconds(2));
        ASSERT_FALSE(r) << p.Image << " " << p.CreationTime;
        EXPECT_EQ(r.error().text(), kReplacedProcess);
        EXPECT_TRUE(child.running());
    }

    // Wine lists a process that is still starting without a name: its PID
    // and creation time are still its own, and it is stopped by them.
    procInfo nameless = *seen;
    nameless.Image.clear();
    const Result<bool> stopped = procStop(nameless, std::chrono::seconds(30));
    ASSERT_TRUE(stopped) << stopped.error().text();
    EXPECT_TRUE(*stopped);
    const Result<std::vector<procInfo>> after = procScan();
    ASSERT_TRUE(after);
    EXPECT_EQ(findPid(*after, child.pid()), nullptr);
    EXPECT_FALSE(child.running());
}

TEST(ProcStop, ProcessThatNoLongerExists) {
    procInfo entry;
    {
        ChildProcess child(helperPath("sleeper"), {"--for=1"});
        ASSERT_TRUE(commandLineShows(child.pid(), "--for=1"));
        const Result<std::vector<procInfo>> list = procScan();
        ASSERT_TRUE(list);
        ASSERT_TRUE(findPid(*list, child.pid()));
        entry = *findPid(*list, child.pid());
        // Gone for good once its parent let go of it (waited for it, closed
        // its handle).
        for (int i = 0; i < 3000 && child.running(); ++i) sleepFor(std::chrono::milliseconds(10));
        ASSERT_FALSE(child.running());
    }

    // Wine keeps an ended process open to OpenProcess for a moment after its
    // last handle is closed (the stop then finds it ended, or its image
    // no longer readable).
    Result<bool> r = procStop(entry, std::chrono::seconds(60));
    for (int i = 0; i < 300 && (r || r.error().text() == kReplacedProcess); ++i) {
        sleepFor(std::chrono::milliseconds(100));
        r = procStop(entry, std::chrono::seconds(60));
    }
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().systemCode()) << r.error().text();
}
