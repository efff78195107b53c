// A reader of shortcut files (.lnk, the Shell Link format) of our own: what a
// shortcut opens, with no COM and no shell extension, which suits a process
// running elevated over other users' files. Every length and offset is
// checked against the bytes; anything out of place makes the file no
// shortcut.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Shortcuts are small; a larger file is no shortcut we read.
inline constexpr std::size_t kMaxShellLinkBytes = 1 << 20;

struct ShellLink {
    std::string localPath;     // LinkInfo: local base path and common suffix
    std::string relativePath;  // from the shortcut's own folder
    std::string workingDir;
    std::string arguments;
    std::string environmentTarget;  // the target with its variables (%ProgramFiles%...), when stored

    bool operator==(const ShellLink&) const = default;
};

// Nothing when the bytes are not a shortcut this reader understands.
std::optional<ShellLink> parseShellLink(std::string_view bytes);

// The program the shortcut starts, as it would be written on a command line
// (variables left for the caller's expansion): the target with variables
// when stored, else the local path, else the relative path taken from
// `linkFolder`. Empty when the shortcut names none.
std::string shellLinkTarget(const ShellLink& link, std::string_view linkFolder);
