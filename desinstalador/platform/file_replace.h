// Replacing the whole content of a file that others rely on (the hosts file)
// so that it is never left cut short: a full disk, an I/O error or the end of
// the process half-way leaves the old content or the new, never a part.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

// Which road the content took.
struct ContentReplaced {
    bool atomic = true;
    // Why the one-step replacement was refused, when the in-place road was taken.
    std::optional<Error> refusal;
};

// The new content goes to a new file in the file's own folder, which then
// takes the old one's place in one step: on Windows ReplaceFileW, which keeps
// the ACL, attributes and streams of the file it replaces; natively a rename
// over it once the old file's mode and owner were given to the new one.
// Where that step is refused (a security product may allow only writes in
// place), the content is written in place, after the old content was kept in
// a copy beside the file; the copy is put back if the write fails and is
// deleted once it succeeds. An error leaves the file as it was, or says
// where the copy of the old content was kept.
[[nodiscard]] Result<ContentReplaced> replaceContent(const std::string& path, std::string_view data);

// For tests only, since nothing here can fill a disk on demand: when set,
// every write of the new content fails as a full disk once `failAfter` bytes
// of it are written, and `refuseAtomic` makes the one-step replacement
// refused. As the program leaves them, both are off.
struct ContentReplaceHooks {
    std::optional<std::size_t> failAfter;
    bool refuseAtomic = false;
};
void setContentReplaceHooks(ContentReplaceHooks hooks);
const ContentReplaceHooks& contentReplaceHooks();

// The copy's and the new file's names beside `path`: never one that exists,
// so nothing made there in advance is written through.
std::string besideName(const std::string& path, std::string_view kind);

// The two roads of replaceContent, one for each platform: the one-step
// replacement, and the in-place write with its copy of the old content.
[[nodiscard]] Status replaceAtOnce(const std::string& path, std::string_view data);
[[nodiscard]] Status replaceInPlace(const std::string& path, std::string_view data);
