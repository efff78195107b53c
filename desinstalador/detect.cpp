// Placeholder until this unit is written; replaced by its owner.
#include "detect.h"
bool matchesAny(const StringList&, const StringList&) { return false; }
DetectResult Detect(const Config&, RegistryScanner*, Logger&) { return {}; }
std::vector<Candidate> dedupe(const std::vector<Candidate>& c) { return c; }
RootMap resolveRoots(const Config&) { return {}; }
StringList appendUniqueFold(StringList list, const StringList&) { return list; }
std::vector<Candidate> detectDirs(const Config&, const RootMap&) { return {}; }
std::vector<scanArea> shortcutAreas() { return {}; }
bool isLinkFile(const std::string&) { return false; }
std::vector<Candidate> detectShortcuts(const Config&) { return {}; }
std::vector<Candidate> detectHostsEntry(const Config&) { return {}; }
