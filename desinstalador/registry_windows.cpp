// Placeholder until this unit is written; replaced by its owner.
#include "registry.h"
std::unique_ptr<RegistryScanner> makeRegistryScanner() { return nullptr; }
