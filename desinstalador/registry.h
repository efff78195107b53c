// The registry side of detection and removal.
#pragma once

#include <memory>
#include <vector>

#include "candidate.h"
#include "config.h"
#include "error.h"

class RegistryScanner {
public:
    virtual ~RegistryScanner() = default;
    virtual Status Delete(const Candidate& c) = 0;
    virtual std::vector<Candidate> Scan(const Config& cfg) = 0;
};

// The platform's scanner: windowsRegistryScanner on Windows, none (null)
// where there is no registry.
std::unique_ptr<RegistryScanner> makeRegistryScanner();

// Removing a "regkey" without a scanner fails with this text.
inline constexpr const char* kNoRegistrySupport = "suporte a registro indisponivel nesta plataforma";
