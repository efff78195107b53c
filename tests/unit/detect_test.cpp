#include "detect/detect.h"
#include "detect/folders.h"
#include "detect/shortcuts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "logger.h"
#include "base/paths.h"
#include "platform/system.h"
#include "mem_registry.h"
#include "registry_scan.h"
#include "support.h"
#include "unix_side.h"
#include "base/text.h"

namespace fs = std::filesystem;

namespace {

bool windowsRules() { return cleanPath("a/b") == "a\\b"; }

// The signer's built-in lists, spelled out so these tests do not depend on
// how the configuration is loaded.
Config signerConfig() {
    Config c;
    c.DirPatterns = {"corvimbra tavrek", "corvimbra-tavrek", "corvimbratavrek", "tavrek-signer"};
    c.HostsEntries = {"tavrek-signer.local"};
    c.ShortcutPatterns = {"corvimbra"};
    c.StartMenuGroupPatterns = {"corvimbra"};
    c.UserDataRoots = {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA"};
    return c;
}

Candidate dir(const std::string& path, const std::string& detail, bool userData, bool programFiles) {
    return {CandidateKind::Dir, path, detail, userData, programFiles};
}

constexpr const char* kResidue = "instalacao/residuo do Corvimbra";
constexpr const char* kLegacy = "layout legado Tavrek";
constexpr const char* kGroup = "grupo Menu Iniciar";

// Every variable detection reads, cleared for the test and put back after it:
// the machine's own folders must not leak into the results.
class DetectEnv : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kVariables) cleared_.emplace_back(name);
        // A hosts file that does not exist, unless a test writes it.
        setEnv("DESINSTALADOR_HOSTS", tmp / "hosts");
    }

    // Sets the variable to a folder of the test, created.
    std::string root(const std::string& variable, const std::string& folder) {
        const std::string path = tmp / folder;
        makeDirs(path);
        setEnv(variable, path);
        return path;
    }

    static constexpr const char* kVariables[] = {
        "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ALLUSERSPROFILE", "PROGRAMDATA",
        "APPDATA",      "LOCALAPPDATA",      "USERPROFILE",  "PUBLIC",          "DESINSTALADOR_HOSTS",
    };
    TempDir tmp;
    std::deque<ScopedEnv> cleared_;
};

// The scanner over an in-memory registry, which the test fills.
struct MemScanner {
    MemRegistry* registry = new MemRegistry;
    std::unique_ptr<RegistryScanner> scanner = makeRegistryScanner(std::unique_ptr<RegistryBackend>(registry));
};

}  // namespace

TEST(MatchesAny, PlainCaseInsensitiveSubstring) {
    const struct {
        StringList patterns;
        StringList names;
        bool expected;
    } cases[] = {
        {{"corvimbra tavrek"}, {"CORVIMBRA TAVREK"}, true},
        {{"TAVREK"}, {"corvimbra tavrek 2"}, true},
        {{"tavrek"}, {"xtavrekx"}, true},
        {{"corvimbra tavrek"}, {"corvimbra-tavrek"}, false},
        {{"corvimbra tavrek"}, {"corvimbra"}, false},
        {{"jo\xC3\xA3o"}, {"PASTA JO\xC3\x83O"}, true},  // joão in JOÃO
        {{"a", "yb"}, {"x", "zyb"}, true},
        {{}, {"corvimbra"}, false},
        {{"corvimbra"}, {}, false},
        {{""}, {"corvimbra"}, false},
        {{""}, {""}, false},
        {{"", "vimb"}, {"corvimbra"}, true},
        {{"*"}, {"corvimbra"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matchesAny(c.patterns, c.names), c.expected)
            << ::testing::PrintToString(c.patterns) << " in " << ::testing::PrintToString(c.names);
    }
}

TEST(CandidateString, KindPathAndDetailWhenPresent) {
    const struct {
        Candidate c;
        const char* expected;
    } cases[] = {
        {{CandidateKind::Dir, "C:\\Program Files\\Corvimbra Tavrek", kResidue, false, true},
         "dir: C:\\Program Files\\Corvimbra Tavrek (instalacao/residuo do Corvimbra)"},
        {{CandidateKind::Regkey, "HKLM\\Software\\Corvimbra Tavrek", ""}, "regkey: HKLM\\Software\\Corvimbra Tavrek"},
        {{CandidateKind::Hosts, "C:\\hosts", "a | b"}, "hosts: C:\\hosts (a | b)"},
        {{CandidateKind::File, "", ""}, "file: "},
    };
    for (const auto& c : cases) EXPECT_EQ(c.c.String(), c.expected);
}

TEST(Dedupe, SamePathMeansSameKeyUnderThePlatformRules) {
    struct Case {
        const char* first;
        const char* second;
        bool same;
    };
    const std::vector<Case> windows = {
        {"C:\\ProgramData\\X", "C:\\PROGRAMDATA\\x", true},
        {"C:\\ProgramData\\X", "C:\\ProgramData\\X\\", true},
        {"C:\\ProgramData\\X", "C:/ProgramData/X", true},
        {"C:\\ProgramData\\X", "C:\\ProgramData\\\\.\\X", true},
        {"C:\\ProgramData\\X", "C:\\ProgramData\\Y\\..\\X", true},
        {"C:\\Users\\JO\xC3\x83O\\X", "c:\\users\\jo\xC3\xA3o\\x", true},
        {"C:\\", "C:\\\\", true},
        {"C:\\", "C:", false},
        {"C:\\ProgramData\\X", "C:\\ProgramData\\X.", false},
        {"C:\\ProgramData\\X", "D:\\ProgramData\\X", false},
    };
    const std::vector<Case> posix = {
        {"/pd/X", "/PD/x", true},
        {"/pd/X", "/pd/X/", true},
        {"/pd/X", "/pd//./X", true},
        {"/pd/X", "/pd/Y/../X", true},
        {"/", "//", true},
        {"/pd/X", "/pd\\X", false},
        {"/pd/X", "/pd/Y", false},
    };
    for (const Case& c : windowsRules() ? windows : posix) {
        const std::vector<Candidate> out =
            dedupe({{CandidateKind::Dir, c.first, "one", true, false}, {CandidateKind::Dir, c.second, "two", false, true}});
        if (c.same) {
            // The first one survives whole: its own path text, detail and flags.
            EXPECT_EQ(out, (std::vector<Candidate>{{CandidateKind::Dir, c.first, "one", true, false}})) << c.second;
        } else {
            EXPECT_EQ(out.size(), 2u) << c.first << " vs " << c.second;
        }
    }
}

TEST(Dedupe, KindIsPartOfTheIdentity) {
    const std::vector<Candidate> out = dedupe({{CandidateKind::File, "C:\\x", ""}, {CandidateKind::Dir, "C:\\x", ""}, {CandidateKind::File, "c:\\X", ""}, {CandidateKind::Certificate, "C:\\x", ""}});
    EXPECT_EQ(out, (std::vector<Candidate>{{CandidateKind::Certificate, "C:\\x", ""}, {CandidateKind::Dir, "C:\\x", ""}, {CandidateKind::File, "C:\\x", ""}}));
}

TEST(Dedupe, SortsByKindThenPathInByteOrder) {
    const std::vector<Candidate> out = dedupe({
        {CandidateKind::Shortcut, "C:\\a", ""},
        {CandidateKind::Regkey, "HKCU\\Software\\A", ""},
        {CandidateKind::Dir, "C:\\b", ""},
        {CandidateKind::Hosts, "C:\\hosts", ""},
        {CandidateKind::Dir, "C:\\\xC3\xA9", ""},  // é: UTF-8 bytes sort after ASCII
        {CandidateKind::Dir, "C:\\aa", ""},
        {CandidateKind::File, "C:\\0", ""},
        {CandidateKind::Dir, "C:\\Ab", ""},
        {CandidateKind::Dir, "C:\\Z", ""},
    });
    std::vector<std::string> order;
    for (const Candidate& c : out) order.push_back(std::string(kindText(c.Kind)) + " " + c.Path);
    EXPECT_EQ(order, (std::vector<std::string>{"dir C:\\Ab", "dir C:\\Z", "dir C:\\aa", "dir C:\\b",
                                               "dir C:\\\xC3\xA9", "file C:\\0", "hosts C:\\hosts",
                                               "regkey HKCU\\Software\\A", "shortcut C:\\a"}));
}

TEST(Dedupe, CaseOnlyTwinsKeepTheFirst) {
    // C:\A and C:\a name one folder: only the first reported survives.
    const std::vector<Candidate> out = dedupe({{CandidateKind::Dir, "C:\\b", ""}, {CandidateKind::Dir, "C:\\a", "first"}, {CandidateKind::Dir, "C:\\A", ""}});
    EXPECT_EQ(out, (std::vector<Candidate>{{CandidateKind::Dir, "C:\\a", "first"}, {CandidateKind::Dir, "C:\\b", ""}}));
}

TEST(AppendUniqueFold, SkipsEmptyAndCaseOnlyRepeats) {
    EXPECT_EQ(appendUniqueFold({"C:\\A"}, {"", "c:\\a", "C:\\B", "c:\\b", "C:\\\xC3\x89"}),
              (StringList{"C:\\A", "C:\\B", "C:\\\xC3\x89"}));
    EXPECT_EQ(appendUniqueFold({}, {"c:\\\xC3\xA9", "C:\\\xC3\x89"}), (StringList{"c:\\\xC3\xA9"}));
    EXPECT_EQ(appendUniqueFold({"x"}, {}), (StringList{"x"}));
}

TEST_F(DetectEnv, ResolveRootsFollowsTheTableAndUserDataRoots) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> env;
        StringList userDataRoots;
        RootMap expected;
    };
    const std::vector<Case> cases = {
        {"nothing set", {}, {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA"}, {}},
        {"empty values are unset",
         {{"ProgramFiles", ""}, {"APPDATA", ""}},
         {"APPDATA"},
         {}},
        {"usual 64-bit machine",
         {{"ProgramFiles", "C:\\Program Files"},
          {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
          {"ProgramW6432", "C:\\Program Files"},
          {"ALLUSERSPROFILE", "C:\\ProgramData"},
          {"PROGRAMDATA", "C:\\ProgramData"},
          {"APPDATA", "C:\\Users\\u\\AppData\\Roaming"},
          {"LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local"}},
         {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA"},
         {{RootCategory::ProgramFiles, {"C:\\Program Files", "C:\\Program Files (x86)"}},
          {RootCategory::ProgramData, {"C:\\ProgramData"}},
          {RootCategory::UserData, {"C:\\ProgramData", "C:\\Users\\u\\AppData\\Roaming", "C:\\Users\\u\\AppData\\Local"}}}},
        {"case-only difference keeps the first text, value unchanged",
         {{"ProgramFiles", "C:\\PROGRAM FILES\\"}, {"ProgramW6432", "c:\\program files\\"}},
         {},
         {{RootCategory::ProgramFiles, {"C:\\PROGRAM FILES\\"}}}},
        {"no user data roots: PROGRAMDATA joins ALLUSERSPROFILE once",
         {{"ALLUSERSPROFILE", "C:\\ProgramData"}, {"PROGRAMDATA", "C:\\PROGRAMDATA"}},
         {},
         {{RootCategory::ProgramData, {"C:\\ProgramData"}}}},
        {"ProgramFiles named as user data, in any case",
         {{"ProgramFiles", "C:\\PF"}, {"ProgramW6432", "C:\\PF"}},
         {"programfiles"},
         {{RootCategory::ProgramFiles, {"C:\\PF"}}, {RootCategory::UserData, {"C:\\PF"}}}},
        {"other variables are never read",
         {{"APPDATA", "C:\\A"}, {"USERPROFILE", "C:\\U"}, {"DESINSTALADOR_HOSTS", "C:\\H"}},
         {"DESINSTALADOR_HOSTS", "USERPROFILE"},
         {{RootCategory::UserData, {"C:\\A"}}}},
    };
    for (const Case& c : cases) {
        for (const char* name : kVariables) unsetEnv(name);
        for (const auto& [name, value] : c.env) setEnv(name, value);
        Config cfg = signerConfig();
        cfg.UserDataRoots = c.userDataRoots;
        EXPECT_EQ(resolveRoots(cfg), c.expected) << c.name;
    }
}

TEST_F(DetectEnv, NoRootsNoCandidates) {
    EXPECT_TRUE(resolveRoots(signerConfig()).empty());
    EXPECT_TRUE(detectDirs(signerConfig(), {}).empty());
}

TEST_F(DetectEnv, DetectDirsFindsMatchingFoldersAndTheLegacyLayout) {
    const std::string pf = root("ProgramFiles", "pf");
    setEnv("ProgramW6432", pf);
    const std::string pf86 = root("ProgramFiles(x86)", "pf86");
    const std::string pd = root("ALLUSERSPROFILE", "pd");
    setEnv("PROGRAMDATA", pd);
    const std::string appdata = root("APPDATA", "appdata");
    setEnv("LOCALAPPDATA", tmp / "missing");  // a root that cannot be listed adds nothing

    makeDirs(joinPath({pf, "CORVIMBRA TAVREK"}));
    makeDirs(joinPath({pf, "Other App"}));
    writeText(joinPath({pf, "corvimbra tavrek.txt"}), "a file, not a folder");
    makeDirs(joinPath({pf, "TAVREK", "Corvimbra Desktop"}));
    makeDirs(joinPath({pf, "TAVREK", "Outro"}));
    makeDirs(joinPath({pf, "TAVREK", "Corvimbra Desktop", "corvimbra tavrek"}));  // never looked into
    writeText(joinPath({pf, "TAVREK", "corvimbra.txt"}), "");
    makeDirs(joinPath({pf86, "a-tavrek-signer-b"}));
    makeDirs(joinPath({pd, "corvimbratavrek"}));
    makeDirs(joinPath({pd, "tavrek", "Corvimbra Desktop"}));  // no legacy layout outside Program Files
    makeDirs(joinPath({appdata, "Corvimbra-Tavrek"}));
    makeDirs(joinPath({appdata, "Tavrek", "Corvimbra"}));

    const Config cfg = signerConfig();
    const std::vector<Candidate> expected = {
        // UserData: PROGRAMDATA, then APPDATA
        dir(joinPath({pd, "corvimbratavrek"}), kResidue, true, false),
        dir(joinPath({appdata, "Corvimbra-Tavrek"}), kResidue, true, false),
        // ProgramFiles: ProgramFiles, then ProgramFiles(x86)
        dir(joinPath({pf, "CORVIMBRA TAVREK"}), kResidue, false, true),
        dir(joinPath({pf, "TAVREK", "Corvimbra Desktop"}), kLegacy, false, true),
        dir(joinPath({pf86, "a-tavrek-signer-b"}), kResidue, false, true),
        // ProgramData: ALLUSERSPROFILE
        dir(joinPath({pd, "corvimbratavrek"}), kResidue, false, false),
    };
    EXPECT_EQ(detectDirs(cfg, resolveRoots(cfg)), expected);
}

TEST_F(DetectEnv, LegacyFolderMatchingAPatternIsOneCandidate) {
    const std::string pf = root("ProgramFiles", "pf");
    makeDirs(joinPath({pf, "Tavrek", "Corvimbra Desktop"}));
    Config cfg = signerConfig();
    cfg.DirPatterns = {"tavrek"};
    EXPECT_EQ(detectDirs(cfg, resolveRoots(cfg)),
              (std::vector<Candidate>{dir(joinPath({pf, "Tavrek"}), kResidue, false, true)}));
}

TEST_F(DetectEnv, ProgramFilesAsUserDataHasNoLegacyCheck) {
    const std::string pf = root("ProgramFiles", "pf");
    setEnv("ProgramW6432", pf);
    makeDirs(joinPath({pf, "Corvimbra Tavrek"}));
    makeDirs(joinPath({pf, "tavrek", "corvimbra"}));
    Config cfg = signerConfig();
    cfg.UserDataRoots = {"PROGRAMFILES"};
    EXPECT_EQ(detectDirs(cfg, resolveRoots(cfg)),
              (std::vector<Candidate>{
                  dir(joinPath({pf, "Corvimbra Tavrek"}), kResidue, true, false),
                  dir(joinPath({pf, "Corvimbra Tavrek"}), kResidue, false, true),
                  dir(joinPath({pf, "tavrek", "corvimbra"}), kLegacy, false, true),
              }));
}

TEST_F(DetectEnv, EmptyDirPatternMatchesNothing) {
    const std::string pf = root("ProgramFiles", "pf");
    makeDirs(joinPath({pf, "Windows Defender"}));
    makeDirs(joinPath({pf, "Tavrek", "Corvimbra"}));
    Config cfg = signerConfig();
    cfg.DirPatterns = {""};
    // Only the fixed legacy rule still applies.
    EXPECT_EQ(detectDirs(cfg, resolveRoots(cfg)),
              (std::vector<Candidate>{dir(joinPath({pf, "Tavrek", "Corvimbra"}), kLegacy, false, true)}));
}

TEST_F(DetectEnv, LinksToFoldersAreNeverCandidates) {
    const std::string pf = root("ProgramFiles", "pf");
    const std::string elsewhere = tmp / "elsewhere";
    makeDirs(joinPath({elsewhere, "Corvimbra Desktop"}));
    makeDirs(joinPath({pf, "Tavrek"}));
    std::error_code ec;
    fs::create_directory_symlink(fsPath(elsewhere), fsPath(joinPath({pf, "Corvimbra Tavrek"})), ec);
    fs::create_directory_symlink(fsPath(elsewhere), fsPath(joinPath({pf, "tavrek-signer"})), ec);
    fs::create_directory_symlink(fsPath(joinPath({elsewhere, "Corvimbra Desktop"})),
                                 fsPath(joinPath({pf, "Tavrek", "Corvimbra Link"})), ec);
    if (!fs::is_symlink(fsPath(joinPath({pf, "Corvimbra Tavrek"})))) {
        GTEST_SKIP() << "symbolic links cannot be made from here (Wine)";
    }
    // A link named Tavrek is no legacy folder either.
    const std::string pf86 = root("ProgramFiles(x86)", "pf86");
    fs::create_directory_symlink(fsPath(joinPath({pf, "Tavrek"})), fsPath(joinPath({pf86, "Tavrek"})));
    const Config cfg = signerConfig();
    EXPECT_EQ(detectDirs(cfg, resolveRoots(cfg)), std::vector<Candidate>{});
}

TEST_F(DetectEnv, CommonDataFolderKeepsItsUserDataProtection) {
    // ALLUSERSPROFILE (plain) comes first in the table, PROGRAMDATA (user
    // data by default) second; the folder must still end up protected.
    const std::string pd = root("ALLUSERSPROFILE", "pd");
    setEnv("PROGRAMDATA", pd);
    makeDirs(joinPath({pd, "Corvimbra Tavrek"}));
    Logger log(std::nullopt, "", recordLine, recordLine);
    const DetectResult r = Detect(signerConfig(), nullptr, log);
    EXPECT_EQ(r.candidates,
              (std::vector<Candidate>{dir(joinPath({pd, "Corvimbra Tavrek"}), kResidue, true, false)}));
    EXPECT_FALSE(r.error);
}

TEST_F(DetectEnv, EachFolderIsListedOnceWhateverNamesIt) {
    // Program files through ProgramFiles and ProgramW6432, common data through
    // ALLUSERSPROFILE (plain) and PROGRAMDATA (user data), each in another
    // spelling of the same folder; a missing folder named twice as well.
    const std::string sep = windowsRules() ? "\\" : "/";
    const std::string pf = root("ProgramFiles", "pf");
    const std::string pfOther = pf + sep;
    setEnv("ProgramW6432", pfOther);
    const std::string pd = root("ALLUSERSPROFILE", "pd");
    const std::string pdOther = (windowsRules() ? lower(pd) : pd) + sep;
    setEnv("PROGRAMDATA", pdOther);
    const std::string missing = tmp / "missing";
    setEnv("APPDATA", missing);
    setEnv("LOCALAPPDATA", missing + sep);
    makeDirs(joinPath({pf, "Corvimbra Tavrek"}));
    makeDirs(joinPath({pf, "Tavrek", "Corvimbra Desktop"}));
    makeDirs(joinPath({pd, "Corvimbra Tavrek"}));

    std::map<std::string, int> listed;
    FolderListings listings([&](const std::string& folder) {
        ++listed[lower(cleanPath(folder))];
        return listFolder(folder);
    });
    const Config cfg = signerConfig();
    // The candidates and their flags are those of one listing per root text.
    EXPECT_EQ(detectDirs(cfg, resolveRoots(cfg), listings),
              (std::vector<Candidate>{
                  dir(joinPath({pdOther, "Corvimbra Tavrek"}), kResidue, true, false),
                  dir(joinPath({pf, "Corvimbra Tavrek"}), kResidue, false, true),
                  dir(joinPath({pf, "Tavrek", "Corvimbra Desktop"}), kLegacy, false, true),
                  dir(joinPath({pfOther, "Corvimbra Tavrek"}), kResidue, false, true),
                  dir(joinPath({pfOther, "Tavrek", "Corvimbra Desktop"}), kLegacy, false, true),
                  dir(joinPath({pd, "Corvimbra Tavrek"}), kResidue, false, false),
              }));
    EXPECT_EQ(listed, (std::map<std::string, int>{{lower(cleanPath(pf)), 1},
                                                  {lower(cleanPath(joinPath({pf, "Tavrek"}))), 1},
                                                  {lower(cleanPath(pd)), 1},
                                                  {lower(cleanPath(missing)), 1}}));
}

TEST_F(DetectEnv, ShortcutAreasInTheirFixedOrder) {
    EXPECT_TRUE(shortcutAreas().empty());
    setEnv("PUBLIC", "P:\\Users\\Public");
    setEnv("USERPROFILE", "U:\\");
    setEnv("PROGRAMDATA", "D:\\ProgramData");
    std::vector<std::pair<std::string, bool>> got;
    for (const scanArea& a : shortcutAreas()) got.emplace_back(a.dir, a.isStartUp);
    const std::string programs = joinPath({"D:\\ProgramData", "Microsoft", "Windows", "Start Menu", "Programs"});
    EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{programs, false},
                                                              {joinPath({programs, "StartUp"}), true},
                                                              {joinPath({"U:\\", "Desktop"}), false},
                                                              {joinPath({"P:\\Users\\Public", "Desktop"}), false}}));
    setEnv("APPDATA", "A:\\Roaming");
    const std::vector<scanArea> all = shortcutAreas();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0].dir, joinPath({"A:\\Roaming", "Microsoft", "Windows", "Start Menu", "Programs"}));
    EXPECT_TRUE(all[1].isStartUp);
    EXPECT_EQ(all[2].dir, programs);
}

TEST(IsLinkFile, ExtensionComparedWholeIgnoringCase) {
    const struct {
        const char* name;
        bool expected;
    } cases[] = {
        {"Corvimbra.lnk", true},     {"Corvimbra.LNK", true},    {"a.b.url", true},
        {"Corvimbra.desktop", true}, {".lnk", true},             {"Corvimbra.exe", false},
        {"corvimbra.lnk.bak", false}, {"Corvimbra", false},      {"Corvimbra.lnkx", false},
        {"Corvimbra.", false},        {"lnk", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isLinkFile(c.name), c.expected) << c.name;
}

TEST_F(DetectEnv, ShortcutEntriesOfTheSixAreas) {
    enum Area { kUserPrograms, kUserStartUp, kCommonPrograms, kCommonStartUp, kUserDesktop, kPublicDesktop };
    enum EntryKind { kFolder, kFile };
    const struct {
        Area area;
        const char* entry;
        EntryKind kind;
        std::optional<CandidateKind> expectedKind;  // none: no candidate
        const char* detail;
    } cases[] = {
        {kUserPrograms, "Corvimbra Tavrek", kFolder, CandidateKind::Dir, kGroup},
        {kCommonPrograms, "CORVIMBRA", kFolder, CandidateKind::Dir, kGroup},
        {kUserPrograms, "Outro", kFolder, std::nullopt, nullptr},
        {kUserStartUp, "Corvimbra", kFolder, std::nullopt, nullptr},
        {kCommonStartUp, "Corvimbra Tavrek", kFolder, std::nullopt, nullptr},
        {kUserStartUp, "Corvimbra.lnk", kFile, CandidateKind::File, "atalho"},
        {kCommonStartUp, "corvimbra tavrek.url", kFile, CandidateKind::File, "atalho"},
        {kUserPrograms, "Uninstall Corvimbra.lnk", kFile, CandidateKind::File, "atalho de desinstalacao"},
        {kCommonPrograms, "Corvimbra UNINSTALL.url", kFile, CandidateKind::File, "atalho de desinstalacao"},
        {kUserPrograms, "Corvimbra.uninstall.lnk", kFile, CandidateKind::File, "atalho de desinstalacao"},
        {kUserPrograms, "Desinstalar Corvimbra.lnk", kFile, CandidateKind::File, "atalho"},
        {kUserDesktop, "Corvimbra.LNK", kFile, CandidateKind::File, "atalho"},
        {kUserDesktop, "Corvimbra.desktop", kFile, CandidateKind::File, "atalho"},
        {kUserDesktop, "Corvimbra.exe", kFile, std::nullopt, nullptr},
        {kUserDesktop, "corvimbra.lnk.bak", kFile, std::nullopt, nullptr},
        {kUserDesktop, "Corvimbra", kFile, std::nullopt, nullptr},
        {kUserDesktop, "Outro.lnk", kFile, std::nullopt, nullptr},
        {kUserDesktop, "x.corvimbra.lnk", kFile, CandidateKind::File, "atalho"},
        {kUserDesktop, "Tavrek.corvimbra", kFile, std::nullopt, nullptr},  // pattern only in the extension
        {kUserDesktop, "Corvimbra", kFolder, CandidateKind::Dir, kGroup},
        {kPublicDesktop, "tavrek-corvimbra.url", kFile, CandidateKind::File, "atalho"},
        {kPublicDesktop, "Corvimbra.lnk", kFolder, CandidateKind::Dir, kGroup},  // a folder is judged by its whole name
    };
    for (const auto& c : cases) {
        TempDir t;
        for (const char* v : {"APPDATA", "PROGRAMDATA", "USERPROFILE", "PUBLIC"}) {
            const std::string folder = joinPath({t.path(), v});
            makeDirs(folder);
            setEnv(v, folder);
        }
        const std::vector<scanArea> areas = shortcutAreas();
        ASSERT_EQ(areas.size(), 6u);
        for (const scanArea& a : areas) makeDirs(a.dir);
        const std::string path = joinPath({areas[c.area].dir, c.entry});
        if (c.kind == kFolder) makeDirs(path);
        else writeText(path, "[InternetShortcut]\n");

        std::vector<Candidate> expected;
        if (c.expectedKind) expected.push_back({*c.expectedKind, path, c.detail});
        EXPECT_EQ(detectShortcuts(signerConfig()), expected) << "area " << c.area << ": " << c.entry;
    }
}

TEST_F(DetectEnv, ShortcutsOnlyInAreasWhoseVariableIsSet) {
    const std::string pd = root("PROGRAMDATA", "pd");
    const std::string pub = root("PUBLIC", "pub");
    const std::string startUp = joinPath({pd, "Microsoft", "Windows", "Start Menu", "Programs", "StartUp"});
    makeDirs(startUp);
    makeDirs(joinPath({pub, "Desktop"}));
    writeText(joinPath({pub, "Desktop", "Corvimbra.lnk"}), "");
    writeText(joinPath({startUp, "Corvimbra.lnk"}), "");
    EXPECT_EQ(detectShortcuts(signerConfig()), (std::vector<Candidate>{
                                                   {CandidateKind::File, joinPath({startUp, "Corvimbra.lnk"}), "atalho"},
                                                   {CandidateKind::File, joinPath({pub, "Desktop", "Corvimbra.lnk"}), "atalho"},
                                               }));
}

TEST_F(DetectEnv, StartUpFolderIsNeverAGroup) {
    const std::string appdata = root("APPDATA", "appdata");
    const std::string programs = joinPath({appdata, "Microsoft", "Windows", "Start Menu", "Programs"});
    makeDirs(joinPath({programs, "startup"}));
    makeDirs(joinPath({programs, "Startups"}));
    makeDirs(joinPath({programs, "Corvimbra Tavrek"}));
    writeText(joinPath({programs, "Corvimbra Tavrek", "Corvimbra.lnk"}), "");  // inside the group: not by itself
    Config cfg = signerConfig();
    cfg.StartMenuGroupPatterns = {"start", "corvimbra"};
    EXPECT_EQ(detectShortcuts(cfg), (std::vector<Candidate>{{CandidateKind::Dir, joinPath({programs, "Corvimbra Tavrek"}), kGroup},
                                                            {CandidateKind::Dir, joinPath({programs, "Startups"}), kGroup}}));
}

TEST_F(DetectEnv, EmptyShortcutAndGroupPatternsFindNothing) {
    const std::string profile = root("USERPROFILE", "profile");
    makeDirs(joinPath({profile, "Desktop", "Corvimbra"}));
    writeText(joinPath({profile, "Desktop", "Corvimbra.lnk"}), "");
    writeText(joinPath({profile, "Desktop", ".lnk"}), "");
    for (const StringList& patterns : {StringList{}, StringList{""}}) {
        Config cfg = signerConfig();
        cfg.ShortcutPatterns = patterns;
        cfg.StartMenuGroupPatterns = patterns;
        EXPECT_TRUE(detectShortcuts(cfg).empty()) << patterns.size();
    }
}

TEST_F(DetectEnv, NothingFoundIsAnEmptyListAndNoError) {
    Logger log(std::nullopt, "", recordLine, recordLine);
    MemScanner mem;
    mem.registry->add(Hive::CurrentUser, "Software\\Outro Programa");
    const DetectResult r = Detect(signerConfig(), mem.scanner.get(), log);
    EXPECT_TRUE(r.candidates.empty());
    EXPECT_FALSE(r.error);
}

TEST_F(DetectEnv, PipelineJoinsTheStagesInOrderAndKeepsTheFirstDuplicate) {
    // LOCALAPPDATA pointing at the Start Menu makes one folder visible to
    // directory detection and to shortcut detection alike.
    const std::string appdata = root("APPDATA", "appdata");
    const std::string programs = joinPath({appdata, "Microsoft", "Windows", "Start Menu", "Programs"});
    makeDirs(joinPath({programs, "Corvimbra Tavrek"}));
    setEnv("LOCALAPPDATA", programs + (windowsRules() ? "\\" : "/"));
    writeText(joinPath({programs, "Corvimbra.lnk"}), "");
    const std::string hosts = tmp / "hosts";
    writeText(hosts, "127.0.0.1 localhost\n127.0.0.1 tavrek-signer.local\n");
    MemScanner mem;
    mem.registry->add(Hive::CurrentUser, "Software\\Corvimbra Tavrek");

    Config cfg = signerConfig();
    cfg.RegistryKeys = {"SOFTWARE\\Corvimbra Tavrek"};

    loggedLines.clear();
    Logger log(std::nullopt, "", recordLine, recordLine);
    const DetectResult r = Detect(cfg, mem.scanner.get(), log);
    EXPECT_EQ(r.candidates, (std::vector<Candidate>{
                                dir(joinPath({programs, "Corvimbra Tavrek"}), kResidue, true, false),
                                {CandidateKind::File, joinPath({programs, "Corvimbra.lnk"}), "atalho"},
                                {CandidateKind::Hosts, hosts, "127.0.0.1 tavrek-signer.local"},
                                {CandidateKind::Regkey, "HKCU\\Software\\Corvimbra Tavrek", "chave de software"},
                            }));
    EXPECT_FALSE(r.error);
    EXPECT_EQ(loggedLines, std::vector<std::string>{}) << "detection writes nothing to the log";
}

// Other programs' uninstall entries name their folders, which the patterns
// match: such a folder, and one that holds it, are never candidates, each
// with a warning, however the entry spells the folder (case, quotes, a
// trailing separator, a link on the way). The signer's own entry naming its
// folder changes nothing, and neither does an entry that names a whole root.
TEST_F(DetectEnv, AFolderAnotherProgramNamesAsItsInstallationIsNeverACandidate) {
    const std::string pf = root("ProgramFiles", "pf");
    setEnv("ProgramW6432", pf);
    const std::string signer = joinPath({pf, "Corvimbra Tavrek"});
    const std::string viewer = joinPath({pf, "Corvimbra Tavrek Viewer"});
    const std::string suite = joinPath({pf, "Corvimbra-Tavrek Suite"});
    const std::string plugin = joinPath({suite, "plugins", "Leitor"});
    const std::string agenda = joinPath({pf, "CorvimbraTavrek Agenda"});
    for (const std::string& folder : {signer, viewer, plugin, agenda}) makeDirs(folder);
    const UnixLink alias(pf, tmp / "atalho-pf");
    ASSERT_TRUE(alias.made());

    MemScanner mem;
    const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    const auto entry = [&](Hive hive, const std::string& name, const std::string& displayName,
                           const std::string& location) {
        MemKey& k = mem.registry->add(hive, uninstall + "\\" + name);
        k.displayName = displayName;
        k.values["InstallLocation"] = location;
    };
    // Windows tells no case apart in a path.
    std::string spelt = viewer + (windowsRules() ? "\\" : "/");
    if (windowsRules()) std::ranges::transform(spelt, spelt.begin(), [](unsigned char c) { return std::toupper(c); });
    entry(Hive::LocalMachine, "Visualizador", "Visualizador 2.0", " \"" + spelt + "\" ");
    entry(Hive::CurrentUser, "Leitor", "Leitor", plugin);
    entry(Hive::LocalMachine, "Agenda", "Agenda", joinPath({tmp / "atalho-pf", "CorvimbraTavrek Agenda"}));
    entry(Hive::LocalMachine, "{5E0C1D2A}", "Corvimbra Tavrek 3.1", signer);
    entry(Hive::LocalMachine, "Quebrado", "Quebrado", pf);
    entry(Hive::LocalMachine, "Vazio", "Vazio", "");
    Config cfg = signerConfig();
    cfg.RegistryDisplayNamePatterns = {"corvimbra tavrek"};

    Logger log(std::nullopt, "", captureOut, captureErr);
    capturedOut.clear();
    capturedErr.clear();
    const DetectResult r = Detect(cfg, mem.scanner.get(), log);
    EXPECT_EQ(r.candidates,
              (std::vector<Candidate>{
                  dir(signer, kResidue, false, true),
                  {CandidateKind::Regkey, "HKLM\\" + uninstall + "\\{5E0C1D2A}",
                   "chave de desinstalacao (Corvimbra Tavrek 3.1)"},
              }));
    const std::vector<std::string> warnings = {
        "[AVISO] pasta de outro programa, nao e candidata: " + viewer + " (InstallLocation " + spelt + " em HKLM\\" +
            uninstall + "\\Visualizador)",
        "[AVISO] pasta de outro programa, nao e candidata: " + suite + " (InstallLocation " + plugin + " em HKCU\\" +
            uninstall + "\\Leitor)",
        "[AVISO] pasta de outro programa, nao e candidata: " + agenda + " (InstallLocation " +
            joinPath({tmp / "atalho-pf", "CorvimbraTavrek Agenda"}) + " em HKLM\\" + uninstall + "\\Agenda)",
    };
    EXPECT_EQ(messages(capturedErr), warnings) << capturedErr;
}

// Prefetching reads each distinct folder once, whatever its spelling, on
// several threads; of() then answers without listing again, failures too.
TEST(FolderListingsPrefetch, ListsEachFolderOnceAndAnswersFromMemory) {
    TempDir tmp;
    const std::string a = tmp / "a";
    const std::string b = tmp / "b";
    makeDirs(joinPath({a, "x"}));
    makeDirs(b);
    std::mutex m;
    std::map<std::string, int> listed;
    FolderListings listings([&](const std::string& folder) {
        {
            const std::lock_guard lock(m);
            ++listed[lower(cleanPath(folder))];
        }
        return listFolder(folder);
    });
    const std::string missing = tmp / "missing";
    HelperThreads helpers;
    listings.prefetch({a, b, a + (onWindows() ? "\\" : "/"), missing, b}, helpers);
    listings.prefetch({a}, helpers);
    ASSERT_TRUE(listings.of(a).has_value());
    EXPECT_EQ(listings.of(a)->entries.size(), 1u);
    EXPECT_TRUE(listings.of(b)->entries.empty());
    EXPECT_FALSE(listings.of(missing).has_value());
    EXPECT_EQ(listed, (std::map<std::string, int>{{lower(cleanPath(a)), 1}, {lower(cleanPath(b)), 1},
                                                  {lower(cleanPath(missing)), 1}}));
}

// Another user's folders and shortcuts that lead into Program Files through
// links: the user's application data is a link to a folder there, and one of
// the desktop shortcuts is a link to a file there. The folder leads out of the
// profile and is not searched at all (one warning); the shortcut that is a
// link is Program Files (under Wine the link to a file is listed as a file); a
// plain shortcut beside it is not.
TEST(DetectByFinalPath, AnotherUsersLinksIntoProgramFilesProtect) {
    TempDir tmp;
    const std::string pf = tmp / "pf", empty = tmp / "empty", profile = tmp / "maria";
    const std::string vendor = joinPath({pf, "Fornecedor"});
    const std::string desktop = joinPath({profile, "Desktop"});
    makeDirs(joinPath({vendor, "Corvimbra Tavrek"}));
    makeDirs(joinPath({profile, "AppData"}));
    makeDirs(desktop);
    makeDirs(empty);
    writeText(joinPath({vendor, "Corvimbra.lnk"}), "L");
    writeText(joinPath({desktop, "Corvimbra Tavrek.lnk"}), "L");
    const UnixLink roaming(vendor, joinPath({profile, "AppData", "Roaming"}));
    const UnixLink shortcut(joinPath({vendor, "Corvimbra.lnk"}), joinPath({desktop, "Corvimbra.lnk"}));
    ASSERT_TRUE(roaming.made() && shortcut.made());
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [name, value] : isolatedRoots(empty)) env.push_back(std::make_unique<ScopedEnv>(name, *value));
    for (const char* name : {"ProgramFiles", "ProgramW6432"}) env.push_back(std::make_unique<ScopedEnv>(name, pf));

    Config cfg = DefaultConfig();
    cfg.HostsEntries = {};
    Logger log(std::nullopt, "", captureOut, captureErr);
    const UserScope others{.own = false, .others = {{"S-1-5-21-1-2-3-1001", profile}}};
    capturedOut.clear();
    capturedErr.clear();
    const std::vector<Candidate> found = Detect(cfg, nullptr, log, others).candidates;
    const std::string said = capturedOut + capturedErr;
    EXPECT_NE(said.find("leva para fora do perfil do usuario (AppData: " + joinPath({profile, "AppData", "Roaming"})),
              std::string::npos)
        << said;
    const std::vector<Candidate> expected = {
        {CandidateKind::File, joinPath({desktop, "Corvimbra Tavrek.lnk"}), "atalho", false, false},
        {CandidateKind::File, joinPath({desktop, "Corvimbra.lnk"}), "atalho", false, true},
    };
    EXPECT_EQ(found, expected);
}
