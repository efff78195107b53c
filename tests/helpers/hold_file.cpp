// hold_file FILE MARKER [--share-delete | --share-read]: opens FILE so that
// nobody else may open it (share mode 0 on Windows; with --share-delete others
// may only delete it, which then waits for this process to end; with
// --share-read others may only read it), writes MARKER once it
// holds it, and waits until it is killed. After five minutes it ends anyway,
// so a test that dies early leaves nothing held for long.
#include <chrono>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/system.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win.h"

namespace {
bool hold(const std::string& path, std::string_view share) {
    const DWORD mode = share == "--share-delete" ? FILE_SHARE_DELETE : share == "--share-read" ? FILE_SHARE_READ : 0;
    // Left open on purpose: the process's end closes it.
    return CreateFileW(wide(path).c_str(), GENERIC_READ, mode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr) != INVALID_HANDLE_VALUE;
}
}  // namespace
#else
#include <fcntl.h>

namespace {
bool hold(const std::string& path, std::string_view) { return ::open(path.c_str(), O_RDONLY) >= 0; }
}  // namespace
#endif

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) return 2;
    if (!hold(argv[1], argc == 4 ? std::string_view(argv[3]) : std::string_view())) return 1;
    if (!writeFile(argv[2], "ready")) return 1;
    sleepFor(std::chrono::minutes(5));
    return 0;
}
