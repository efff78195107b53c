// The run driver: one run from the argument list to the exit code.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);
