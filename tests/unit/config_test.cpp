/*
 * Checks how a JSON file becomes a Config, and what is reported when it cannot. Most tests are
 * tables: each case writes a document into a temporary folder, loads it, and compares the whole
 * record or the whole error text. Accepted documents are measured against DefaultConfig, so the
 * first test, which ties those defaults to the built-in values, underpins the others. LoadConfig
 * serves the cases about results and errors, while readConfig is used where the warnings are
 * collected as well.
 */
#include "config.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "support.h"

// Readable failures: a record shown list by list.
void PrintTo(const Config& c, std::ostream* os) {
    // Entries are printed in quotes so that a list holding one empty text, [""], can be told from
    // an empty list, []. Tests below depend on that difference.
    const auto list = [os](const char* name, const StringList& l) {
        *os << "\n  " << name << ": [";
        // The separator comes before every entry but the first: i is 0 for the first, which gets
        // only its opening quote, so a and b print as "a", "b".
        for (size_t i = 0; i < l.size(); ++i) *os << (i ? ", \"" : "\"") << l[i] << '"';
        *os << ']';
    };
    *os << "{Version: \"" << c.Version << "\", Descricao: \"" << c.Descricao << '"';
    // The fields are listed by hand. One left out here would be absent from the failure text even
    // when it is the one that differs.
    list("DirScanRoots", c.DirScanRoots);
    list("DirPatterns", c.DirPatterns);
    list("FileNames", c.FileNames);
    list("UninstallerGuids", c.UninstallerGuids);
    list("RegistryKeys", c.RegistryKeys);
    list("RegistryDisplayNamePatterns", c.RegistryDisplayNamePatterns);
    list("RegistryTavrekSubkeys", c.RegistryTavrekSubkeys);
    list("HostsEntries", c.HostsEntries);
    list("ShortcutPatterns", c.ShortcutPatterns);
    list("StartMenuGroupPatterns", c.StartMenuGroupPatterns);
    list("UserDataRoots", c.UserDataRoots);
    list("ProgramNames", c.ProgramNames);
    list("CertificateHosts", c.CertificateHosts);
    list("CertificateRootNames", c.CertificateRootNames);
    *os << "\n}";
}

namespace {

// Writes the document to a file in the caller's folder and loads it. The caller owns the TempDir,
// so the file outlives this call. The path is handed back before loading, which makes it available
// for a failed load too, where the error text contains it.
Result<Config> loadContent(const TempDir& dir, const std::string& content, std::string* path = nullptr) {
    const std::string file = dir / "alvos.json";
    writeText(file, content);
    if (path) *path = file;
    return LoadConfig(file);
}

}  // namespace

TEST(Config, DefaultsAreSanitizedAndNameTheSignerHost) {
    const Config d = DefaultConfig();
    // Every other test starts from DefaultConfig, so a default that sanitizing would alter has to
    // show up here first.
    EXPECT_EQ(d, builtInConfig());  // the built-in values need no mending
    EXPECT_EQ(d.HostsEntries, StringList{"tavrek-signer.local"});
    EXPECT_EQ(d.RegistryTavrekSubkeys, StringList{"Corvimbra"});  // capital kept
}

// Each case states only its differences from the defaults, yet the whole record is compared, so a
// key that disturbs an unrelated field fails as well. Together the cases fix the rules for key
// case, repeated keys, null, empty lists and letter case.
TEST(Config, LoadsValidDocuments) {
    const struct {
        const char* name;
        std::string json;
        std::function<void(Config&)> change;  // applied to the defaults
    } cases[] = {
        {"empty object", "{}", [](Config&) {}},
        {"null document", "null", [](Config&) {}},
        {"null document in blanks", " \r\n\tnull\n", [](Config&) {}},
        {"text fields never kept", R"({"version": "2.0", "descricao": "lista de teste", "Version": null})",
         [](Config&) {}},
        {"unknown keys with any value",
         R"({"outro": 1, "x": {"dirPatterns": 5, "y": [true, {"z": null}]}, "lista": [[1], {}], "v": false})",
         [](Config&) {}},
        {"one pattern replaces the list, lower-cased, blank kept",
         R"({"dirPatterns": ["Minha Pasta  X"]})", [](Config& c) { c.DirPatterns = {"minha pasta  x"}; }},
        {"key without regard to case", R"({"DirPatterns": ["z"], "HOSTSENTRIES": ["h.local"]})",
         [](Config& c) {
             // Keys are matched without regard to case, but a host name keeps the case it was
             // written in.
             c.DirPatterns = {"z"};
             c.HostsEntries = {"h.local"};
         }},
        {"last occurrence wins in any case",
         R"({"dirpatterns": ["a"], "DIRPATTERNS": ["b"], "dirPatterns": ["z"], "fileNames": []})",
         [](Config& c) {
             // The three spellings are one key, so the last value, z, replaces a and b rather than
             // being added to them. The empty fileNames stays empty instead of falling back to its
             // default.
             c.DirPatterns = {"z"};
             c.FileNames = {};
         }},
        {"a later null undoes an earlier list", R"({"ShortcutPatterns": ["x"], "shortcutpatterns": null})",
         [](Config&) {}},
        {"a later list after null counts", R"({"userDataRoots": null, "UserDataRoots": ["TEMP"]})",
         [](Config& c) { c.UserDataRoots = {"TEMP"}; }},
        {"null list is absent", R"({"hostsEntries": null, "shortcutPatterns": null})", [](Config&) {}},
        {"empty arrays: four restored, eight emptied",
         R"({"dirScanRoots": [], "dirPatterns": [], "fileNames": [], "uninstallerGuids": [],
             "registryKeys": [], "registryDisplayNamePatterns": [], "registryTavrekSubkeys": [],
             "hostsEntries": [], "shortcutPatterns": [], "startMenuGroupPatterns": [],
             "userDataRoots": [], "programNames": []})",
         [](Config& c) {
             // All twelve lists in the document are empty, and these eight stay so. The other
             // four, dirScanRoots, dirPatterns, uninstallerGuids and hostsEntries, are not changed
             // here because an empty array gives them their defaults back.
             c.FileNames = c.RegistryKeys = c.RegistryDisplayNamePatterns = c.RegistryTavrekSubkeys = {};
             c.ShortcutPatterns = c.StartMenuGroupPatterns = c.UserDataRoots = c.ProgramNames = {};
         }},
        {"one empty text is not an empty list", R"({"dirPatterns": [""], "hostsEntries": [""]})",
         [](Config& c) {
             // Restoring depends on the number of entries, not on their content: [""] has one
             // entry, so the default does not return even for these two lists.
             c.DirPatterns = {""};
             c.HostsEntries = {""};
         }},
        {"null inside an array is an empty text", R"({"dirPatterns": [null], "uninstallerGuids": [null, "{A}"]})",
         [](Config& c) {
             // The null keeps its place as an empty text, so uninstallerGuids still has two
             // entries and "{A}" stays second.
             c.DirPatterns = {""};
             c.UninstallerGuids = {"", "{A}"};
         }},
        {"upper case kept outside the pattern lists",
         R"({"registryTavrekSubkeys": ["CORVIMBRA"], "registryKeys": ["SOFTWARE\\Outro"],
             "userDataRoots": ["AppData"], "fileNames": ["X.EXE"], "uninstallerGuids": ["{ABC-DEF}"],
             "hostsEntries": ["Tavrek.LOCAL"], "dirScanRoots": ["ProgramFiles"],
             "ProgramNames": ["Launcher.EXE"]})",
         [](Config& c) {
             // Lower-casing applies to the four pattern lists only; these eight come back exactly
             // as written.
             c.ProgramNames = {"Launcher.EXE"};
             c.RegistryTavrekSubkeys = {"CORVIMBRA"};
             c.RegistryKeys = {"SOFTWARE\\Outro"};
             c.UserDataRoots = {"AppData"};
             c.FileNames = {"X.EXE"};
             c.UninstallerGuids = {"{ABC-DEF}"};
             c.HostsEntries = {"Tavrek.LOCAL"};
             c.DirScanRoots = {"ProgramFiles"};
         }},
        {"all four pattern lists lower-cased, order and duplicates kept",
         R"({"registryDisplayNamePatterns": ["B", "a", "B"], "shortcutPatterns": ["Atalho"],
             "startMenuGroupPatterns": ["GRUPO"], "dirPatterns": ["Z"]})",
         [](Config& c) {
             // Only the letter case changes: B, a, B becomes b, a, b, neither sorted nor stripped
             // of its repeat.
             c.RegistryDisplayNamePatterns = {"b", "a", "b"};
             c.ShortcutPatterns = {"atalho"};
             c.StartMenuGroupPatterns = {"grupo"};
             c.DirPatterns = {"z"};
         }},
        {"certificate lists kept as written; an empty one stays empty",
         R"({"CertificateHosts": [], "certificateRootNames": ["Corvimbra Local CA"], "hostsEntries": ["a.local"]})",
         [](Config& c) {
             // Unlike hostsEntries, an empty certificateHosts is not refilled from the defaults.
             c.CertificateHosts = {};
             c.CertificateRootNames = {"Corvimbra Local CA"};
             c.HostsEntries = {"a.local"};
         }},
        {"non-ASCII lower case, raw and escaped",
         "{\"dirPatterns\": [\"JO\xC3\x83O \xC3\x87\xC3\x89\", \"\\u00C3\\u0416\"]}",
         [](Config& c) { c.DirPatterns = {"jo\xC3\xA3o \xC3\xA7\xC3\xA9", "\xC3\xA3\xD0\xB6"}; }},
    };
    for (const auto& c : cases) {
        // The trace puts the case name into each failure message, since all cases share the same
        // assertions.
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Result<Config> got = loadContent(dir, c.json);
        // A failed ASSERT leaves the test body, so the first document that does not load ends the
        // loop. A mismatch in the EXPECT below lets the remaining cases run.
        ASSERT_TRUE(got.has_value()) << got.error().text();
        // A fresh copy for each case keeps one case's changes out of the next.
        Config want = DefaultConfig();
        c.change(want);
        EXPECT_EQ(*got, want);
    }
}

// One fault anywhere rejects the document; no field is taken from it. Each occurrence of a key is
// checked, even one a later repeat would replace: dirPatterns 1 followed by DirPatterns ["a"]
// fails. Messages name the key in its standard spelling, so DESCRICAO is reported as "descricao",
// and the refused pattern S appears as "s", already lower-cased.
TEST(Config, RejectsInvalidDocumentsWhole) {
    const struct {
        const char* name;
        std::string json;
        const char* cause;  // part of the text after the path, "" when any will do
    } cases[] = {
        {"empty file", "", ""},
        {"blanks only", " \n", ""},
        {"byte-order mark", "\xEF\xBB\xBF{}", "BOM"},
        {"byte-order mark before null", "\xEF\xBB\xBFnull", "BOM"},
        {"trailing text", "{} x", ""},
        {"two documents", "{}{}", ""},
        {"trailing text after null", "null null", ""},
        {"trailing comma", R"({"dirPatterns": ["a",]})", ""},
        {"comment", "{/* x */}", ""},
        {"invalid UTF-8 in a text", "{\"dirPatterns\": [\"\xFF\"]}", ""},
        {"top-level array", "[]", "objeto JSON"},
        {"top-level string", R"("alvos")", "objeto JSON"},
        {"top-level number", "1", "objeto JSON"},
        {"top-level boolean", "true", "objeto JSON"},
        {"version as number", R"({"version": 1})", "\"version\" deve ser um texto"},
        {"descricao as boolean", R"({"DESCRICAO": false})", "\"descricao\" deve ser um texto"},
        {"version as array", R"({"version": ["1"]})", "\"version\" deve ser um texto"},
        {"version as object", R"({"Version": {}})", "\"version\" deve ser um texto"},
        {"list as one text", R"({"dirPatterns": "corvimbra"})", "\"dirPatterns\" deve ser uma lista de textos"},
        {"list as number", R"({"hostsEntries": 1})", "\"hostsEntries\" deve ser uma lista de textos"},
        {"list as boolean", R"({"fileNames": true})", "\"fileNames\" deve ser uma lista de textos"},
        {"list as object", R"({"userDataRoots": {"a": "b"}})", "\"userDataRoots\" deve ser uma lista de textos"},
        {"program names as one text", R"({"programNames": "x.exe"})", "\"programNames\" deve ser uma lista de textos"},
        {"number in an array", R"({"registryKeys": ["a", 1]})", "\"registryKeys\" deve conter apenas textos"},
        {"boolean in an array", R"({"shortcutPatterns": [false]})", "\"shortcutPatterns\" deve conter apenas textos"},
        {"array in an array", R"({"dirScanRoots": [["a"]]})", "\"dirScanRoots\" deve conter apenas textos"},
        {"object in an array", R"({"startMenuGroupPatterns": [{}]})",
         "\"startMenuGroupPatterns\" deve conter apenas textos"},
        {"wrong type before a good repeat", R"({"dirPatterns": 1, "DirPatterns": ["a"]})", "dirPatterns"},
        {"wrong type after a good repeat", R"({"dirPatterns": ["a"], "DIRPATTERNS": [2]})", "dirPatterns"},
        {"wrong type after good fields", R"({"dirPatterns": ["a"], "fileNames": ["b"], "version": 2.5})",
         "version"},
        // Each system call would end the name at the NUL: SOFTWARE\X itself.
        {"NUL inside a registry key", R"({"registryKeys": ["SOFTWARE\\X\u0000x"]})",
         "\"registryKeys\" contem um caractere nulo"},
        {"NUL alone in a host name", R"({"hostsEntries": ["\u0000"]})", "\"hostsEntries\" contem um caractere nulo"},
        {"a system key among the registry keys", R"({"registryKeys": ["SOFTWARE\\Corvimbra", "Microsoft"]})",
         "\"registryKeys\": \"Microsoft\""},
        {"a pattern that every stock folder name holds", R"({"dirPatterns": ["corvimbra", "S"]})",
         "\"dirPatterns\": \"s\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path;
        // The path lies in a temporary folder that is new for each case, so the expected prefix
        // can only be built from the path handed back.
        const Result<Config> got = loadContent(dir, c.json, &path);
        ASSERT_FALSE(got.has_value());
        const std::string prefix = "config " + path + " invalida: ";
        const std::string text = got.error().text();
        // Must come before the cause is dereferenced below, or an error without one would crash
        // the test instead of failing it.
        ASSERT_NE(got.error().cause(), nullptr);
        // The outer text is exactly the frame plus the text of its cause, with nothing added
        // between or after.
        EXPECT_EQ(text, prefix + got.error().cause()->text());
        EXPECT_NE(got.error().cause()->text(), "");
        // The search starts behind the prefix, so the file's path cannot supply the match. An
        // empty cause matches right there, which accepts any wording.
        EXPECT_NE(text.find(c.cause, prefix.size()), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;  // one log line
    }
}

// Here the complete message is fixed, including line and column. Both count from 1, and the column
// is where the parser gave up: in the first case the unexpected "b" ends at column 25, in the
// second the closing bracket is character 22, and the lone brace stops one past its end, at column
// 2. The UTF-16 texts are built with an explicit length, since they contain NUL bytes that would
// otherwise cut them short.
TEST(Config, FaultsOfTheFileAreSaidInPortuguese) {
    TempDir dir;
    const std::string file = dir / "alvos.json";
    const std::string folder = dir / "pasta.json";
    makeDirs(folder);
    const std::string read = "falha ao ler config ";
    const struct {
        const char* name;
        std::string path;
        std::string content;  // written to `path` unless it is the folder
        std::string want;     // the whole text after the frame's path
    } cases[] = {
        {"a missing comma, where the parser stopped", file, "{\n  \"dirPatterns\": [\"a\" \"b\"]\n}",
         " invalida: JSON invalido na linha 2, coluna 25"},
        {"a comma too many", file, R"({"dirPatterns": ["a",]})", " invalida: JSON invalido na linha 1, coluna 22"},
        {"cut short", file, "{", " invalida: JSON invalido na linha 1, coluna 2"},
        {"UTF-16 with its byte-order mark", file, std::string("\xFF\xFE{\0}\0", 6),
         " invalida: o arquivo nao esta em UTF-8 (parece UTF-16: salve-o como UTF-8)"},
        {"UTF-16 big-endian with its mark", file, std::string("\xFE\xFF\0{\0}", 6),
         " invalida: o arquivo nao esta em UTF-8 (parece UTF-16: salve-o como UTF-8)"},
        {"UTF-16 without a mark", file, std::string("{\0\"\0d\0\"\0:\0", 10),
         " invalida: o arquivo nao esta em UTF-8 (parece UTF-16: salve-o como UTF-8)"},
        {"UTF-16 big-endian without a mark", file, std::string("\0 \0{\0}", 6),
         " invalida: o arquivo nao esta em UTF-8 (parece UTF-16: salve-o como UTF-8)"},
        {"a folder", folder, "", ": e uma pasta, nao um arquivo"},
        {"larger than any real list", file, "{}" + std::string(kMaxConfigBytes - 1, ' '),
         ": arquivo grande demais (mais de 4 MiB)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Most cases overwrite the same file, so each write has to replace the previous content in
        // full. The folder case has nothing to write.
        if (c.path != folder) writeText(c.path, c.content);
        const Result<Config> got = LoadConfig(c.path);
        ASSERT_FALSE(got.has_value());
        // A wanted text starting with a colon marks a failure to read the file, framed as "falha
        // ao ler config <path>". The others were read but refused, and are framed as "config
        // <path> invalida". The expected text itself picks the frame.
        const std::string frame = c.want.starts_with(":") ? read + c.path : "config " + c.path;
        EXPECT_EQ(got.error().text(), frame + c.want);
        ASSERT_NE(got.error().cause(), nullptr);  // the frame keeps its cause
    }
    // The limit itself still loads.
    writeText(file, "{}" + std::string(kMaxConfigBytes - 2, ' '));
    // The two braces plus kMaxConfigBytes - 2 blanks make exactly kMaxConfigBytes bytes, while the
    // refused case above is one byte longer. Blanks after the object are valid JSON, so size alone
    // decides between them.
    EXPECT_TRUE(LoadConfig(file).has_value());
}

TEST(Config, AMissingFileIsTheSystemsReadFailure) {
    TempDir dir;
    const std::string missing = dir / "nao-existe.json";
    const Result<Config> got = LoadConfig(missing);
    ASSERT_FALSE(got.has_value());
    const std::string prefix = "falha ao ler config " + missing + ": ";
    // Only the frame is compared, because the rest of the text comes from the system and varies
    // between platforms.
    EXPECT_EQ(got.error().text().substr(0, prefix.size()), prefix);
    ASSERT_NE(got.error().cause(), nullptr);
    // The system's error code must survive the wrapping, so that a caller can still ask the outer
    // error for it.
    EXPECT_TRUE(got.error().systemCode().has_value()) << got.error().text();
}

// An unknown key is a warning, never a failure. One letter missing or two swapped earns a
// suggestion, found without regard to case, while dirPatt, four letters short of dirPatterns, gets
// none. The key is quoted as the file spells it and the suggestion in its standard spelling. A
// repeated key such as lista is reported once.
TEST(Config, UnknownKeysAreNamedAndTheRunGoesOn) {
    const struct {
        const char* name;
        std::string json;
        std::vector<std::string> warnings;  // after "config <path>: "
    } cases[] = {
        {"one letter left out", R"({"dirPaterns": ["x"]})",
         {R"(chave desconhecida "dirPaterns" ignorada; voce quis dizer "dirPatterns"?)"}},
        {"two letters swapped, in another case", R"({"DESCRICOA": "x", "hostEntries": ["h"]})",
         {R"(chave desconhecida "DESCRICOA" ignorada; voce quis dizer "descricao"?)",
          R"(chave desconhecida "hostEntries" ignorada; voce quis dizer "hostsEntries"?)"}},
        {"nothing near, once however often", R"({"lista": [], "x": 1, "lista": null})",
         {R"(chave desconhecida "lista" ignorada)", R"(chave desconhecida "x" ignorada)"}},
        {"a plural left out", R"({"programName": ["x.exe"]})",
         {R"(chave desconhecida "programName" ignorada; voce quis dizer "programNames"?)"}},
        {"three edits away is not near", R"({"dirPatt": ["x"]})", {R"(chave desconhecida "dirPatt" ignorada)"}},
        {"a certificate key misspelt", R"({"certificateHost": ["h"]})",
         {R"(chave desconhecida "certificateHost" ignorada; voce quis dizer "certificateHosts"?)"}},
        {"known keys in any case and the schema", R"({"$schema": "s", "DIRPATTERNS": null, "Version": "1"})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "alvos.json";
        writeText(path, c.json);
        StringList warnings;
        const Result<Config> got = readConfig(path, &warnings);
        ASSERT_TRUE(got.has_value()) << got.error().text();
        // A suggestion is only text: the value under the misspelt key must not reach the field it
        // resembles.
        EXPECT_EQ(*got, DefaultConfig());  // the misspelt list is not used
        std::vector<std::string> want;
        for (const std::string& w : c.warnings) want.push_back("config " + path + ": " + w);
        // Compares number and order too, so the case with only known keys proves that $schema and
        // odd letter case raise no warning.
        EXPECT_EQ(warnings, want);
    }
}
