#include "config.h"

#include <algorithm>
#include <exception>

#include <nlohmann/json.hpp>

#include "base/paths.h"
#include "breadth_guard.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/trust.h"
#include "base/text.h"

namespace {

constexpr std::string_view kFileName = "alvos.json";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

struct ListField {
    std::string_view key;
    StringList Config::*target;
    std::optional<StringList> DecodedConfig::*decoded;
};

constexpr ListField kListFields[] = {
    {"dirScanRoots", &Config::DirScanRoots, &DecodedConfig::DirScanRoots},
    {"dirPatterns", &Config::DirPatterns, &DecodedConfig::DirPatterns},
    {"fileNames", &Config::FileNames, &DecodedConfig::FileNames},
    {"uninstallerGuids", &Config::UninstallerGuids, &DecodedConfig::UninstallerGuids},
    {"registryKeys", &Config::RegistryKeys, &DecodedConfig::RegistryKeys},
    {"registryDisplayNamePatterns", &Config::RegistryDisplayNamePatterns, &DecodedConfig::RegistryDisplayNamePatterns},
    {"registryTavrekSubkeys", &Config::RegistryTavrekSubkeys, &DecodedConfig::RegistryTavrekSubkeys},
    {"hostsEntries", &Config::HostsEntries, &DecodedConfig::HostsEntries},
    {"shortcutPatterns", &Config::ShortcutPatterns, &DecodedConfig::ShortcutPatterns},
    {"startMenuGroupPatterns", &Config::StartMenuGroupPatterns, &DecodedConfig::StartMenuGroupPatterns},
    {"userDataRoots", &Config::UserDataRoots, &DecodedConfig::UserDataRoots},
    {"programNames", &Config::ProgramNames, &DecodedConfig::ProgramNames},
    {"certificateHosts", &Config::CertificateHosts, &DecodedConfig::CertificateHosts},
    {"certificateRootNames", &Config::CertificateRootNames, &DecodedConfig::CertificateRootNames},
};

// Nothing reads these two, but a value of the wrong type still spoils the file.
constexpr std::string_view kTextFields[] = {"version", "descricao"};

// A top-level key of the document: one of the list fields, one of the text
// fields (list == nullptr), or no field at all.
struct FieldRef {
    std::string_view key;
    const ListField* list = nullptr;
};

std::optional<FieldRef> findField(std::string_view key) {
    for (const ListField& f : kListFields) {
        if (equalFold(key, f.key)) return FieldRef{f.key, &f};
    }
    for (std::string_view name : kTextFields) {
        if (equalFold(key, name)) return FieldRef{name, nullptr};
    }
    return std::nullopt;
}

// The number after `label` in the parser's message, or nothing.
std::optional<unsigned long> numberAfter(const std::string& text, std::string_view label) {
    const size_t at = text.find(label);
    if (at == std::string::npos) return std::nullopt;
    const size_t first = at + label.size();
    size_t i = first;
    unsigned long n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    if (i == first) return std::nullopt;
    return n;
}

// Where the parser stopped, in words a technician reads: the parser's own
// text ("parse error at line 1, column 30: syntax error while parsing value
// - unexpected ']'...") is English and says more than anyone needs.
std::string parserMessage(const std::string& what) {
    const auto line = numberAfter(what, "at line ");
    const auto column = numberAfter(what, ", column ");
    if (line && column) {
        return "JSON invalido na linha " + itoa(static_cast<long long>(*line)) + ", coluna " +
               itoa(static_cast<long long>(*column));
    }
    return "JSON invalido";
}

// A file saved as UTF-16 ("Unicode" in Notepad): its byte-order mark, or a
// NUL in one of the first two bytes, which JSON text never holds.
bool looksLikeUtf16(std::string_view content) {
    if (startsWith(content, "\xFF\xFE") || startsWith(content, "\xFE\xFF")) return true;
    return content.size() >= 2 && (content[0] == '\0') != (content[1] == '\0');
}

// A document may name its schema; that key is no field and no mistake.
constexpr std::string_view kSchemaKey = "$schema";

// Walks the document in order, so that the last occurrence of a repeated key
// wins; a parsed object would keep the first or sort the keys. Stops at the
// first value of the wrong type.
class Decoder final : public nlohmann::json_sax<nlohmann::json> {
public:
    DecodedConfig decoded;
    std::string problem;

    bool null() override { return scalar(Kind::Null); }
    bool boolean(bool) override { return scalar(Kind::Other); }
    bool number_integer(number_integer_t) override { return scalar(Kind::Other); }
    bool number_unsigned(number_unsigned_t) override { return scalar(Kind::Other); }
    bool number_float(number_float_t, const string_t&) override { return scalar(Kind::Other); }
    bool string(string_t& val) override { return scalar(Kind::String, &val); }
    bool binary(binary_t&) override { return scalar(Kind::Other); }

    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& val) override {
        if (depth_ != 1) return true;
        field_ = findField(val);
        if (!field_ && val != kSchemaKey && std::ranges::find(decoded.UnknownKeys, val) == decoded.UnknownKeys.end()) {
            decoded.UnknownKeys.push_back(val);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& ex) override {
        problem = parserMessage(ex.what());
        return false;
    }

private:
    enum class Kind { Null, String, Other };

    bool reject(std::string text) {
        problem = std::move(text);
        return false;
    }

    bool rejectField() {
        const std::string key(field_->key);
        return reject(field_->list ? "\"" + key + "\" deve ser uma lista de textos" : "\"" + key + "\" deve ser um texto");
    }

    bool collecting() const { return list_.has_value() && depth_ == 2; }

    bool scalar(Kind kind, const std::string* text = nullptr) {
        if (depth_ == 0) {
            // A document of only null stands for "no file content": the built-in lists.
            return kind == Kind::Null || reject("o documento deve ser um objeto JSON");
        }
        if (depth_ == 1) {
            if (!field_) return true;
            if (kind == Kind::Null) {
                if (field_->list) decoded.*(field_->list->decoded) = std::nullopt;
                return true;
            }
            return (kind == Kind::String && !field_->list) || rejectField();
        }
        if (collecting()) {
            if (kind == Kind::Other) return reject("\"" + std::string(field_->key) + "\" deve conter apenas textos");
            // Every system call ends a name at a NUL: "X\u0000y" would name X.
            if (text && text->find('\0') != std::string::npos) {
                return reject("\"" + std::string(field_->key) + "\" contem um caractere nulo (\\u0000)");
            }
            list_->push_back(kind == Kind::String ? *text : std::string());
        }
        return true;  // inside the value of a key that names no field
    }

    bool open(bool array) {
        if (depth_ == 0 && array) return reject("o documento deve ser um objeto JSON");
        if (depth_ == 1 && field_) {
            if (!array || !field_->list) return rejectField();
            list_.emplace();
        }
        if (collecting()) return reject("\"" + std::string(field_->key) + "\" deve conter apenas textos");
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        if (depth_ == 1 && list_) {
            decoded.*(field_->list->decoded) = std::move(*list_);
            list_.reset();
        }
        return true;
    }

    int depth_ = 0;                   // containers open around the next event
    std::optional<FieldRef> field_;   // the field of the last top-level key
    std::optional<StringList> list_;  // the array of a list field being read
};

// alvos.json in the executable's folder when something is there; otherwise empty.
std::string fileBesideExecutable() {
    const Result<std::string> exe = executablePath();
    if (!exe) return {};
    // ".." drops the executable's own name: the join is lexical.
    const std::string path = joinPath({*exe, "..", kFileName});
    return pathType(path) == PathType::Missing ? std::string() : path;
}

// Edits (insert, delete, replace one byte) between two lower-case keys.
size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string nearestConfigKey(std::string_view key) {
    const std::string wanted = lower(key);
    std::string best;
    size_t bestDistance = 3;
    const auto consider = [&](std::string_view known) {
        const size_t d = editDistance(wanted, lower(known));
        if (d < bestDistance) {
            bestDistance = d;
            best = known;
        }
    };
    for (const ListField& f : kListFields) consider(f.key);
    for (std::string_view name : kTextFields) consider(name);
    return best;
}

void Config::overrideFrom(const DecodedConfig& decoded) {
    for (const ListField& f : kListFields) {
        if (decoded.*f.decoded) this->*f.target = *(decoded.*f.decoded);
    }
}

void Config::sanitize() {
    for (StringList Config::*list :
         {&Config::DirScanRoots, &Config::DirPatterns, &Config::HostsEntries, &Config::UninstallerGuids}) {
        if ((this->*list).empty()) this->*list = builtInConfig().*list;
    }
    for (StringList* list : {&DirPatterns, &RegistryDisplayNamePatterns, &ShortcutPatterns, &StartMenuGroupPatterns}) {
        for (std::string& s : *list) s = lower(s);
    }
}

Config builtInConfig() {
    Config c;
    c.DirScanRoots = {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ALLUSERSPROFILE",
                      "PROGRAMDATA",  "APPDATA",           "LOCALAPPDATA"};
    c.DirPatterns = {"corvimbra tavrek", "corvimbra-tavrek", "corvimbratavrek", "tavrek-signer"};
    c.FileNames = {"corvimbra-tavrek.exe", "exec_corvimbra.vbs", "jabswitch.exe",
                   "pack200.exe",          "tavrek-signer.ico",  "tavrek-signer"};
    c.UninstallerGuids = {"{7C19E4B2-58AD-4F06-9E3B-21D6A0C4F857}"};
    c.RegistryKeys = {"SOFTWARE\\Corvimbra Tavrek", "SOFTWARE\\CorvimbraTavrek"};
    c.RegistryDisplayNamePatterns = {"corvimbra", "tavrek-signer"};
    c.RegistryTavrekSubkeys = {"Corvimbra"};
    c.HostsEntries = {"tavrek-signer.local"};
    c.CertificateHosts = c.HostsEntries;
    c.ShortcutPatterns = {"corvimbra"};
    c.StartMenuGroupPatterns = {"corvimbra"};
    c.UserDataRoots = {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA"};
    c.ProgramNames = {"corvimbra-tavrek.exe", "exec_corvimbra.vbs"};
    return c;
}

Config DefaultConfig() {
    Config c = builtInConfig();
    c.sanitize();
    return c;
}

Result<DecodedConfig> decodeConfig(std::string_view content) {
    if (looksLikeUtf16(content)) return fail("o arquivo nao esta em UTF-8 (parece UTF-16: salve-o como UTF-8)");
    // The parser would skip a byte-order mark without a word.
    if (startsWith(content, kUtf8Bom)) {
        return fail("o arquivo comeca com uma marca de ordem de bytes (BOM); grave-o em UTF-8 sem BOM");
    }
    Decoder decoder;
    try {
        if (!nlohmann::json::sax_parse(content.begin(), content.end(), &decoder)) return fail(decoder.problem);
    } catch (const std::exception& e) {
        return fail(parserMessage(e.what()));
    }
    return std::move(decoder.decoded);
}

std::string configFileInUse(const std::string& given) { return given.empty() ? fileBesideExecutable() : given; }

Result<Config> readConfig(const std::string& used, StringList* warnings, std::optional<TrustOwnUser> trust) {
    Config cfg = DefaultConfig();
    if (used.empty()) return cfg;
    const Result<std::string> content = readRelied(used, kMaxConfigBytes, trust);
    if (!content && content.error().stableCode() == "untrustedInput") return fail(content.error());
    if (!content) return fail(Error::wrap("falha ao ler config " + used, content.error()));
    const Result<DecodedConfig> decoded = decodeConfig(*content);
    if (!decoded) return fail(Error::wrap("config " + used + " invalida", decoded.error()));
    if (warnings) {
        for (const std::string& key : decoded->UnknownKeys) {
            const std::string near = nearestConfigKey(key);
            warnings->push_back("config " + used + ": chave desconhecida \"" + key + "\" ignorada" +
                                (near.empty() ? "" : "; voce quis dizer \"" + near + "\"?"));
        }
    }
    cfg.overrideFrom(*decoded);
    cfg.sanitize();
    if (const std::optional<Error> broad = tooBroadEntry(cfg)) {
        return fail(Error::wrap("config " + used + " invalida", *broad));
    }
    return cfg;
}

Result<Config> LoadConfig(const std::string& path) { return readConfig(configFileInUse(path)); }
