#include "platform/registry.h"

// There is no registry here: detection leaves it alone and removing a
// "regkey" fails.
std::unique_ptr<RegistryBackend> openRegistry() { return nullptr; }
