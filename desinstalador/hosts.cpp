// Placeholder until this unit is written; replaced by its owner.
#include "hosts.h"
std::string hostsFilePath() { return {}; }
std::vector<std::string> splitHostsLines(std::string_view) { return {}; }
std::vector<std::string> matchingHostsLines(const std::vector<std::string>&, const StringList&) { return {}; }
bool containsAnyFold(std::string_view, const StringList&) { return false; }
std::vector<std::string> stripHostsLines(const std::vector<std::string>& l, const StringList&) { return l; }
Status rewriteHosts(const std::string&, const StringList&) { return fail("unimplemented"); }
