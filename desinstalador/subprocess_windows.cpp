// Placeholder until this unit is written; replaced by its owner.
#include "subprocess.h"
Result<std::string> findInPath(const std::string&) { return fail("unimplemented"); }
Result<ProcessOutput> runProcess(const std::string&, const std::vector<std::string>&) { return fail("unimplemented"); }
