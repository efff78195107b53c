#include "platform/file_replace.h"

#include "platform/files.h"

namespace {
ContentReplaceHooks hooks;
}  // namespace

void setContentReplaceHooks(ContentReplaceHooks h) { hooks = h; }

const ContentReplaceHooks& contentReplaceHooks() { return hooks; }

std::string besideName(const std::string& path, std::string_view kind) {
    return temporaryNameFor(path + "." + std::string(kind));
}

Result<ContentReplaced> replaceContent(const std::string& path, std::string_view data) {
    Status atOnce = replaceAtOnce(path, data);
    if (atOnce) return ContentReplaced{};
    if (Status s = replaceInPlace(path, data); !s) return fail(s.error());
    return ContentReplaced{false, std::move(atOnce.error())};
}
