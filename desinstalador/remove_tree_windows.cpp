// Placeholder until this unit is written; replaced by its owner.
#include "fs.h"
Status removeTree(const std::string&) { return fail("unimplemented"); }
