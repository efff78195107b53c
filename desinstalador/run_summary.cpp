/*
 * Words a run's options as its mode and turns its candidates into a one-line tally by kind.
 */
#include "run_summary.h"

#include "text.h"

// The first option set wins, so CheckKill outranks Yes; modeKey must test in the same order.
std::string modeName(const Options& o) {
    if (o.CheckKill) return "inspecao de processos (--check-kill)";
    if (o.DryRun) return "detecao (dry-run)";
    if (o.Yes) return "desatendido (--yes)";
    return "interativo";
}

std::string modeKey(const Options& o) {
    if (o.CheckKill) return "checkKill";
    if (o.DryRun) return "dryRun";
    if (o.Yes) return "unattended";
    return "interactive";
}

std::map<std::string, int> countByKind(const std::vector<Candidate>& candidates) {
    std::map<std::string, int> counts;
    for (const Candidate& c : candidates) ++counts[c.Kind];
    return counts;
}

std::string formatCounts(const std::map<std::string, int>& counts) {
    std::vector<std::string> pieces;
    // The list fixes the order: file 2 and dir 1 give "dir: 1, file: 2". A kind missing here is
    // counted but not printed.
    for (const char* kind : {"dir", "file", "shortcut", "regkey", "hosts"}) {
        const auto it = counts.find(kind);
        if (it != counts.end() && it->second > 0) pieces.push_back(std::string(kind) + ": " + itoa(it->second));
    }
    return pieces.empty() ? "nenhum" : join(pieces, ", ");
}
