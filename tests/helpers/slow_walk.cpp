// The program itself with its tree walk slowed: every folder it lists costs
// 20 ms, so that a test can interrupt a removal half-way through a folder.
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "platform/system.h"
#include "platform/tree_removal.h"
#include "run.h"

int main(int argc, char** argv) {
    setTreeListedHook([](const std::string&) { sleepFor(std::chrono::milliseconds(20)); });
    return run(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout, std::cerr);
}
