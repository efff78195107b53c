#include "base/paths.h"

#include <vector>

namespace {

// Length of a leading volume name: "C:" or "\\host\share" (separators
// already turned into sep).
size_t volumeLength(std::string_view p, char sep) {
    if (sep != '\\') return 0;
    if (p.size() >= 2 && p[1] == ':' &&
        ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        return 2;
    }
    if (p.size() >= 3 && p[0] == sep && p[1] == sep && p[2] != sep) {
        const size_t host = p.find(sep, 2);
        if (host == std::string_view::npos || host + 1 >= p.size() || p[host + 1] == sep) return 0;
        const size_t share = p.find(sep, host + 1);
        return share == std::string_view::npos ? p.size() : share;
    }
    return 0;
}

std::string clean(std::string_view path, char sep, bool slashIsSeparator) {
    std::string p(path);
    if (slashIsSeparator) {
        for (char& c : p) {
            if (c == '/') c = sep;
        }
    }
    const size_t volLen = volumeLength(p, sep);
    const std::string vol = p.substr(0, volLen);
    const std::string_view rest = std::string_view(p).substr(volLen);
    const bool rooted = !rest.empty() && rest[0] == sep;

    std::vector<std::string_view> elems;
    size_t i = 0;
    while (i < rest.size()) {
        size_t j = rest.find(sep, i);
        if (j == std::string_view::npos) j = rest.size();
        const std::string_view e = rest.substr(i, j - i);
        i = j + 1;
        if (e.empty() || e == ".") continue;
        if (e == "..") {
            if (!elems.empty() && elems.back() != "..") {
                elems.pop_back();
            } else if (!rooted) {
                elems.push_back(e);
            }
            continue;
        }
        elems.push_back(e);
    }

    std::string out = vol;
    if (rooted) out += sep;
    for (size_t k = 0; k < elems.size(); ++k) {
        if (k) out += sep;
        out += elems[k];
    }
    if (out.empty()) return ".";
    if (out == vol && volLen == 2) out += '.';  // "C:" alone is the current folder of drive C
    return out;
}

std::string joinWith(std::initializer_list<std::string_view> elems, char sep, bool slashIsSeparator) {
    std::string joined;
    for (std::string_view e : elems) {
        if (e.empty()) continue;
        if (!joined.empty()) joined += sep;
        joined += e;
    }
    return joined.empty() ? std::string() : clean(joined, sep, slashIsSeparator);
}

}  // namespace

std::string cleanWindowsPath(std::string_view path) { return clean(path, '\\', true); }

std::string joinWindowsPath(std::initializer_list<std::string_view> elems) { return joinWith(elems, '\\', true); }

std::string cleanPosixPath(std::string_view path) { return clean(path, '/', false); }

std::string joinPosixPath(std::initializer_list<std::string_view> elems) { return joinWith(elems, '/', false); }
