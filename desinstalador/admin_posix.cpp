#include "admin.h"

#include <unistd.h>

bool isAdmin() { return ::geteuid() == 0; }
