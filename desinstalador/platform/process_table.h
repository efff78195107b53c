// Process primitives: a snapshot with command lines, terminating one process
// and waiting for its end. Nothing here logs; failures are returned or folded
// into empty fields.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/text.h"

struct procInfo {
    std::uint32_t PID = 0;
    std::uint32_t ParentPID = 0;
    std::string Image;        // executable file name, lower-cased
    std::string CommandLine;  // empty when it cannot be read
    bool Wow64 = false;
    // When the process started, in the system's own unit (100 ns ticks on
    // Windows, clock ticks since boot on Linux); 0 when it cannot be read.
    // With the PID it names one process: a PID alone may be reused.
    std::uint64_t CreationTime = 0;
};

// Every process, in the order the system lists them. Fails only when the
// list cannot be taken at all; a process that cannot be read is still listed,
// with an empty CommandLine.
[[nodiscard]] Result<std::vector<procInfo>> procScan();

// What is read through one handle on the process.
struct procCommandLineInfo {
    std::string CommandLine;
    bool Wow64 = false;
    std::uint64_t CreationTime = 0;
};
// Never fails: whatever cannot be read stays empty, Wow64 as far as learnt.
procCommandLineInfo procCommandLine(std::uint32_t pid);

std::uint32_t currentProcessId();

// Whether what its PID names now, read as a creation time and an image, is
// the process a snapshot entry saw: the same creation time, and the same
// image when the snapshot had one (Wine lists a process that is still
// starting without a name).
inline bool isProcessSeen(const procInfo& seen, std::uint64_t creationTime, const std::string& image) {
    return seen.CreationTime != 0 && creationTime == seen.CreationTime && (seen.Image.empty() || image == seen.Image);
}

// Terminates the process of a snapshot entry and waits up to `timeout` for
// its end, on one handle opened by its PID, and only when that PID still
// names the process the snapshot saw (isProcessSeen). True when it ended in
// time. An error when it cannot be opened, when the PID belongs to another
// process by now, or when it refuses termination.
[[nodiscard]] Result<bool> procStop(const procInfo& p, std::chrono::nanoseconds timeout);
inline constexpr const char* kReplacedProcess = "o PID agora e de outro processo";

// Reading a Windows command line out of another process's memory. It is
// written over any source of remote memory so that the 32-bit layout, which
// no 64-bit-only test machine can run, is still checked as arithmetic.
//
// A source of remote memory is a callable (address, size) giving the bytes
// read (possibly fewer than asked) or nothing.

// Where the command line sits. The environment block's address is the
// answer of NtQueryInformationProcess for blockQueryClass: a blockQuerySize
// byte record holding the address at blockAddressOffset. From the block on,
// every pointer is pointerBits wide.
struct CommandLineLayout {
    std::uint32_t blockQueryClass;
    std::uint32_t blockQuerySize;
    std::uint32_t blockAddressOffset;
    unsigned pointerBits;
    std::uint64_t parametersOffset;  // RTL_USER_PROCESS_PARAMETERS pointer in the block
    std::uint64_t lengthOffset;      // CommandLine.Length (bytes) in the parameters
    std::uint64_t bufferOffset;      // CommandLine.Buffer in the parameters
};

// A 64-bit process: ProcessBasicInformation (0) names its PEB.
inline constexpr CommandLineLayout kNativeLayout{0, 48, 8, 64, 0x20, 0x70, 0x78};
// A WOW64 process: the basic information names its 64-bit PEB, which these
// 32-bit offsets do not fit; ProcessWow64Information (26) names its 32-bit
// PEB, whose parameters are 32-bit too.
inline constexpr CommandLineLayout kWow64Layout{26, 8, 0, 32, 0x10, 0x40, 0x44};

constexpr const CommandLineLayout& commandLineLayout(bool wow64) { return wow64 ? kWow64Layout : kNativeLayout; }

// The unsigned little-endian value of up to eight bytes.
inline std::uint64_t littleEndian(std::string_view bytes) {
    std::uint64_t v = 0;
    for (size_t i = bytes.size(); i-- > 0;) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
    return v;
}

// A pointer of the given width (32 bits, else 64), zero-extended.
template <class Memory>
std::optional<std::uint64_t> readRemotePtr(Memory&& read, std::uint64_t address, unsigned bits) {
    const std::size_t width = bits == 32 ? 4 : 8;
    const std::optional<std::string> b = read(address, width);
    if (!b || b->size() < width) return std::nullopt;
    return littleEndian(std::string_view(*b).substr(0, width));
}

template <class Memory>
std::optional<std::uint16_t> readRemoteU16(Memory&& read, std::uint64_t address) {
    const std::optional<std::string> b = read(address, 2);
    if (!b || b->size() < 2) return std::nullopt;
    return static_cast<std::uint16_t>(littleEndian(std::string_view(*b).substr(0, 2)));
}

// UTF-16LE text of `length` bytes (an odd last byte is ignored), ending at
// the first NUL unit.
template <class Memory>
std::string readRemoteUTF16(Memory&& read, std::uint64_t address, std::size_t length) {
    const std::optional<std::string> b = read(address, length);
    if (!b) return {};
    const std::size_t units = std::min(b->size(), length) / 2;
    std::u16string text(units, u'\0');
    for (std::size_t i = 0; i < units; ++i) {
        text[i] = static_cast<char16_t>(littleEndian(std::string_view(*b).substr(2 * i, 2)));
    }
    return utf16ToUtf8(text);
}

// The command line of the process whose environment block is at `block`;
// empty when any read fails or the length is 0 (the buffer is then not read).
template <class Memory>
std::string readCommandLine(Memory&& read, std::uint64_t block, const CommandLineLayout& layout) {
    const std::optional<std::uint64_t> params = readRemotePtr(read, block + layout.parametersOffset, layout.pointerBits);
    if (!params) return {};
    const std::optional<std::uint16_t> length = readRemoteU16(read, *params + layout.lengthOffset);
    if (!length || *length == 0) return {};
    const std::optional<std::uint64_t> buffer = readRemotePtr(read, *params + layout.bufferOffset, layout.pointerBits);
    if (!buffer) return {};
    return readRemoteUTF16(read, *buffer, *length);
}
