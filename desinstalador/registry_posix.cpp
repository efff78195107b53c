#include "registry.h"

// There is no registry here: detection leaves it alone and removing a
// "regkey" fails with kNoRegistrySupport.
std::unique_ptr<RegistryScanner> makeRegistryScanner() { return nullptr; }
