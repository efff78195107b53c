#include <unistd.h>

#include "unix_side.h"

// Natively the program's paths are Unix paths already: a link is one call.
UnixLink::UnixLink(const std::string& target, const std::string& link) : link_(link), unixLink_(link) {
    made_ = ::symlink(target.c_str(), link.c_str()) == 0;
}

UnixLink::~UnixLink() {
    if (made_) ::unlink(unixLink_.c_str());
}
