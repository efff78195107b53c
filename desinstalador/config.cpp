// Placeholder until this unit is written; replaced by its owner.
#include "config.h"
void Config::overrideFrom(const DecodedConfig&) {}
void Config::sanitize() {}
Config defaultConfig() { return {}; }
Config DefaultConfig() { return {}; }
Result<DecodedConfig> decodeConfig(std::string_view) { return DecodedConfig{}; }
Result<Config> LoadConfig(const std::string&) { return DefaultConfig(); }
