#include "detect/hosts_file.h"

#include "hosts.h"
#include "logger.h"
#include "base/text.h"
#include "platform/files.h"

std::vector<Candidate> detectHostsEntry(const Config& cfg, Logger& log) {
    const std::string path = hostsFilePath();
    const auto content = readFile(path);
    if (!content) {
        // A file held by another program may well hold the signer's line:
        // saying nothing would let the run pass for a clean one.
        if (!isNotFoundError(content.error())) {
            log.Warn("nao foi possivel ler o arquivo hosts: " + content.error().text());
        }
        return {};
    }
    const std::vector<std::string> lines = matchingHostsLines(*content, cfg.HostsEntries);
    if (lines.empty()) return {};
    return {Candidate{CandidateKind::Hosts, path, join(lines, " | ")}};
}
