// Administrator rights and the elevated relaunch.
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <string>
#include <vector>

#include "error.h"

template <class T, class F>
auto mapEach(const std::vector<T>& in, F fn) {
    std::vector<std::invoke_result_t<F, const T&>> out;
    out.reserve(in.size());
    for (const T& v : in) out.push_back(fn(v));
    return out;
}

// A single-quoted PowerShell string; every single quote (the typographic ones
// included) doubled.
std::string powershellQuote(const std::string& s);
// "Start-Process -FilePath '...' -ArgumentList @(...) -Verb RunAs -PassThru -Wait"
std::string elevationCommand(const std::string& exePath, const std::vector<std::string>& args);

struct ElevationResult {
    int status = 0;
    std::optional<Error> error;
};
// Starts the program again through powershell.exe and the elevation prompt,
// and waits until the elevated copy has ended.
[[nodiscard]] ElevationResult rerunElevated(const std::vector<std::string>& args);
