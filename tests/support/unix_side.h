// The Linux side of a Wine prefix, for Windows tests that need what Windows
// code cannot make: Unix symbolic links, trees deeper than Wine can reach.
// Under Wine only, except UnixLink, which natively is a plain symbolic link.
#pragma once

#include <string>
#include <vector>

// The Unix path of a path of this program; empty unless it runs under Wine.
std::string unixPath(const std::string& path);

// Runs /bin/sh -c script on the Linux side and waits until `marker` (a path of
// this program) exists: Wine starts a Unix program but gives no handle to
// wait on, so the script must create the marker last.
bool runUnixShell(const std::string& script, const std::string& marker);

// A Unix symbolic link, as a Wine prefix holds them; removed again at the
// end with the Unix tool, the only safe way to remove one.
class UnixLink {
public:
    UnixLink(const std::string& target, const std::string& link);
    ~UnixLink();
    UnixLink(const UnixLink&) = delete;
    UnixLink& operator=(const UnixLink&) = delete;
    bool made() const { return made_; }

private:
    std::string link_, unixLink_;
    bool made_ = false;
};

// A word for a Unix shell, single-quoted.
std::string shellQuote(const std::string& s);
