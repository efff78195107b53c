// Placeholder until this unit is written; replaced by its owner.
#include "remove.h"
RemoveResult RemoveAll(const std::vector<Candidate>&, RegistryScanner*, bool, bool, Logger&, const StringList&) { return {}; }
RemoveOutcome removeOne(const Candidate&, RegistryScanner*, const StringList&) { return {}; }
RemoveOutcome removeFilesystem(const std::string&) { return {}; }
std::chrono::milliseconds retryDelay(int) { return {}; }
void setRemoveSleep(SleepFunction) {}
