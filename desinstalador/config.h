// The target lists: built-in defaults for the signer, optionally replaced by
// alvos.json.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/trust.h"

using StringList = std::vector<std::string>;

// What alvos.json gave: a list is present when its key held an array.
struct DecodedConfig {
    std::optional<StringList> DirScanRoots;
    std::optional<StringList> DirPatterns;
    std::optional<StringList> FileNames;
    std::optional<StringList> UninstallerGuids;
    std::optional<StringList> RegistryKeys;
    std::optional<StringList> RegistryDisplayNamePatterns;
    std::optional<StringList> RegistryTavrekSubkeys;
    std::optional<StringList> HostsEntries;
    std::optional<StringList> ShortcutPatterns;
    std::optional<StringList> StartMenuGroupPatterns;
    std::optional<StringList> UserDataRoots;
    std::optional<StringList> ProgramNames;
    std::optional<StringList> CertificateHosts;
    std::optional<StringList> CertificateRootNames;
    // Top-level keys that name no field, each once, in the order met.
    StringList UnknownKeys;

    bool operator==(const DecodedConfig&) const = default;
};

struct Config {
    std::string Version;
    std::string Descricao;
    StringList DirScanRoots;
    StringList DirPatterns;
    StringList FileNames;
    StringList UninstallerGuids;
    StringList RegistryKeys;
    StringList RegistryDisplayNamePatterns;
    StringList RegistryTavrekSubkeys;
    StringList HostsEntries;
    StringList ShortcutPatterns;
    StringList StartMenuGroupPatterns;
    StringList UserDataRoots;
    // File names of the signer's programs: a command that runs one starts
    // the signer (command_rule.h).
    StringList ProgramNames;
    // Host names a certificate of the local service is for, and CNs of roots
    // removed by name alone; both compared whole, ignoring case.
    StringList CertificateHosts;
    StringList CertificateRootNames;

    // Replaces every list that `decoded` carries, whole; never Version or
    // Descricao.
    void overrideFrom(const DecodedConfig& decoded);
    // Restores the four lists that must not be empty and lower-cases the
    // pattern lists, in place.
    void sanitize();

    bool operator==(const Config&) const = default;
};

// The built-in values as written; DefaultConfig is the same record after
// sanitize.
Config builtInConfig();
Config DefaultConfig();

// Decodes the content of alvos.json with its rules (no byte-order mark, keys
// without regard to case, last occurrence wins, null as absent).
[[nodiscard]] Result<DecodedConfig> decodeConfig(std::string_view content);

// The largest alvos.json read; real target lists stay far below it.
inline constexpr std::uint64_t kMaxConfigBytes = 4 * 1024 * 1024;

// The file a run reads: the given path, or alvos.json beside the executable
// when something is there; empty when the built-in lists are used.
std::string configFileInUse(const std::string& given);

// Reads the file configFileInUse named (empty: the built-in lists) through
// one handle, a link at its name refused (readRelied). A folder or a file
// over kMaxConfigBytes is refused before anything is read. With `trust`, a
// file that others could have put there or changed is refused with the
// "untrustedInput" error of readRelied, naming that part. Each key that
// names no field adds one warning to `warnings`, with the nearest known key
// when one is close. A NUL in any entry, and an entry that would make the
// system's own folders or keys candidates (tooBroadEntry), make the file
// invalid.
// Errors: "falha ao ler config %s: %w", "config %s invalida: %w".
[[nodiscard]] Result<Config> readConfig(const std::string& used, StringList* warnings = nullptr,
                                        std::optional<TrustOwnUser> trust = std::nullopt);

// path empty: alvos.json beside the executable, if there is one.
[[nodiscard]] Result<Config> LoadConfig(const std::string& path);

// The known key within two edits of `key` (case ignored), nearest first; empty when none is.
std::string nearestConfigKey(std::string_view key);
