// Any argument list: parseArgs accepts exactly the forms of the option table,
// names the first unknown argument, and sets each option's field from the
// arguments that spell it (a value from the last one).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "options.h"

namespace {

// The option that the table says the argument spells. Read from the table
// itself, so an option added there is known here at once; two options that
// claim one argument make the table ambiguous.
const OptionSpec* spelled(const std::string& a) {
    const OptionSpec* match = nullptr;
    for (const OptionSpec& o : kOptionTable) {
        const bool is = o.flag ? a == o.name
                               : a.size() >= o.name.size() && a.compare(0, o.name.size(), o.name) == 0 &&
                                     (o.emptyValue || a.size() > o.name.size());
        if (!is) continue;
        if (match) std::abort();
        match = &o;
    }
    return match;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Arguments are separated by NUL bytes, as they would be in memory.
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) args.emplace_back();
        else args.back() += static_cast<char>(data[i]);
    }
    const ParsedArgs p = parseArgs(args);
    Options want;
    const std::string* firstUnknown = nullptr;
    for (const std::string& a : args) {
        const OptionSpec* o = spelled(a);
        if (!o) {
            if (!firstUnknown) firstUnknown = &a;
        } else if (o->flag) {
            want.*(o->flag) = true;
        } else {
            want.*(o->value) = a.substr(o->name.size());
        }
    }
    if (firstUnknown == nullptr) {
        if (p.error) std::abort();
    } else if (!p.error || p.error->text() != "argumento desconhecido: " + *firstUnknown) {
        std::abort();
    }
    for (const OptionSpec& o : kOptionTable) {
        if (o.flag ? p.options.*(o.flag) != want.*(o.flag) : p.options.*(o.value) != want.*(o.value)) std::abort();
    }
    return 0;
}
