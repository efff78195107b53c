// Placeholder until this unit is written; replaced by its owner.
#include "admin.h"
bool isAdmin() { return true; }
