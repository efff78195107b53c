// Scheduled tasks and shortcuts under Wine: task files in the system's Tasks
// folder, removed through the task service; shortcuts made by the shell
// (IShellLinkW) and as bytes, in a pinned folder and two levels down a
// Start Menu.
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>

#include <set>

#include "base/paths.h"
#include "logger.h"
#include "platform/files.h"
#include "platform/scheduled_tasks.h"
#include "platform/tree_removal.h"
#include "platform/win.h"
#include "detect/shortcut_targets.h"
#include "detect/tasks.h"
#include "support.h"

namespace {

void noLine(std::string_view) {}

std::set<std::string> pathsOf(const std::vector<Candidate>& cs) {
    std::set<std::string> paths;
    for (const Candidate& c : cs) paths.insert(c.Path);
    return paths;
}

std::string taskXml(const std::string& command, const std::string& arguments) {
    return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
           "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
           "  <Triggers><LogonTrigger><Enabled>true</Enabled></LogonTrigger></Triggers>\n"
           "  <Actions Context=\"Author\">\n"
           "    <Exec><Command>notepad.exe</Command></Exec>\n"
           "    <Exec>\n      <Command>" + command + "</Command>\n      <Arguments>" + arguments +
           "</Arguments>\n    </Exec>\n"
           "  </Actions>\n</Task>\n";
}

bool makeShellLink(const std::string& file, const std::string& target, const std::string& arguments,
                   const std::string& workingDir) {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link)))) {
        return false;
    }
    link->SetPath(wide(target).c_str());
    link->SetArguments(wide(arguments).c_str());
    if (!workingDir.empty()) link->SetWorkingDirectory(wide(workingDir).c_str());
    IPersistFile* persist = nullptr;
    bool saved = false;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
        saved = SUCCEEDED(persist->Save(wide(file).c_str(), TRUE));
        persist->Release();
    }
    link->Release();
    return saved;
}

// A shortcut of bytes whose target names the signer only through its
// environment block (%ProgramFiles%), as the shell keeps it when the target
// was chosen with variables: what SetPath cannot make under Wine.
std::string environmentLink(const std::string& envTarget) {
    std::string b;
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    u32(0x4C);
    b += std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
    u32(0x80 | 0x200);  // unicode, HasExpString
    b += std::string(0x4C - 0x18, '\0');
    u32(0x314);
    u32(0xA0000001);
    std::string ansi(260, '\0'), wide16(520, '\0');
    for (std::size_t i = 0; i < envTarget.size(); ++i) {
        ansi[i] = envTarget[i];
        wide16[2 * i] = envTarget[i];
    }
    b += ansi + wide16;
    u32(0);
    return b;
}

}  // namespace

TEST(ScheduledTasks, FoundByTheirActionAndRemovedThroughTheService) {
    const std::string root = taskDefinitionsFolder();
    ASSERT_FALSE(root.empty());
    const std::string token = randomHex(10);
    const std::string folder = joinPath({root, "Teste " + token});
    makeDirs(joinPath({folder, "Sub"}));
    const std::string signer = "C:\\Program Files\\Corvimbra Tavrek " + token;
    ASSERT_TRUE(writeFile(joinPath({folder, "Assinador"}),
                          utf16File(taskXml(signer + "\\corvimbra-tavrek.exe", "--bandeja"))));
    ASSERT_TRUE(writeFile(joinPath({folder, "Sub", "Java"}),
                          taskXml("C:\\Java\\bin\\javaw.exe", "-cp x org.palvorinte.signer.tavrek.desktop.Main")));
    ASSERT_TRUE(writeFile(joinPath({folder, "Engodo"}), utf16File(taskXml("notepad.exe", signer + "\\corvimbra-tavrek.exe"))));
    ASSERT_TRUE(writeFile(joinPath({folder, "Quebrada"}), "<Task><Actions><Exec><Command>"));

    const CommandContext ctx{{"corvimbra-tavrek.exe"}, {signer}, {}};
    Logger log(std::nullopt, "", noLine, noLine);
    std::vector<Candidate> found = detectTasks(root, ctx, log);
    std::erase_if(found, [&](const Candidate& c) { return c.Path.find(token) == std::string::npos; });
    const std::string task = "\\Teste " + token + "\\Assinador";
    const std::string java = "\\Teste " + token + "\\Sub\\Java";
    EXPECT_EQ(pathsOf(found), (std::set<std::string>{task, java}));
    for (const Candidate& c : found) {
        EXPECT_EQ(c.Kind, CandidateKind::Task);
        const Status s = deleteScheduledTask(c.Path);
        EXPECT_TRUE(s) << s.error().text();
    }
    EXPECT_EQ(pathType(joinPath({folder, "Assinador"})), PathType::Missing);
    EXPECT_EQ(pathType(joinPath({folder, "Sub", "Java"})), PathType::Missing);
    EXPECT_EQ(pathType(joinPath({folder, "Engodo"})), PathType::File);
    EXPECT_TRUE(deleteScheduledTask(task));  // already gone
    const Status bad = deleteScheduledTask("sem-barra");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().stableCode(), "badTaskPath");
    EXPECT_TRUE(removeTree(folder));
}

// What a standard user can put in the Tasks folder does not steer the run.
class PlantedTasks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(root.empty());
        makeDirs(folder);
    }
    void TearDown() override { EXPECT_TRUE(removeTree(folder)); }
    std::string plant(const std::string& name, const std::string& bytes) {
        const std::string path = joinPath({folder, name});
        EXPECT_TRUE(writeFile(path, bytes)) << path;
        return path;
    }
    std::vector<Candidate> detect() {
        std::vector<Candidate> found = detectTasks(root, ctx, log);
        std::erase_if(found, [&](const Candidate& c) { return c.Path.find(token) == std::string::npos; });
        return found;
    }
    const std::string root = taskDefinitionsFolder();
    const std::string token = randomHex(10);
    const std::string task = "Teste " + token;
    const std::string folder = joinPath({root, task});
    const std::string signer = "C:\\Program Files\\Corvimbra Tavrek " + token + "\\corvimbra-tavrek.exe";
    const CommandContext ctx{{"corvimbra-tavrek.exe"}, {}, {}};
    Logger log{std::nullopt, "", noLine, noLine};
};

// A comment of some hundred kilobytes (within the size bound) once made the
// reader fault and the process die: it is now one warning, and the tasks
// beside it are still found.
TEST_F(PlantedTasks, AHugeCommentIsOneWarningAndTheRestIsFound) {
    const std::string xml = taskXml(signer, "");
    const std::string huge =
        xml.substr(0, xml.find("<Actions")) + "<!--" + std::string(300 * 1024, 'a') + "-->" + xml.substr(xml.find("<Actions"));
    const std::string planted = plant("Comentario", utf16File(huge));
    plant("Assinador", utf16File(xml));
    EXPECT_EQ(pathsOf(detect()), (std::set<std::string>{"\\" + task + "\\Assinador"}));
    ASSERT_EQ(log.Warnings().size(), 1u);
    EXPECT_NE(log.Warnings()[0].find(planted), std::string::npos) << log.Warnings()[0];
}

// Past Wine's first 8 KB of UTF-16, its service's in-process reader hung on
// short comments too: a definition that long is named, never asked of it.
TEST_F(PlantedTasks, ALongDefinitionIsNamedAndNeverAskedOfTheService) {
    const std::string xml = taskXml(signer, "");
    std::string comments;
    for (int i = 0; i < 60; ++i) comments += "<!--" + std::string(128, 'a') + "-->";
    const std::string planted = plant("Longa", utf16File(xml.substr(0, xml.find("<Actions")) + comments + xml.substr(xml.find("<Actions"))));
    EXPECT_TRUE(detect().empty());
    ASSERT_EQ(log.Warnings().size(), 1u);
    EXPECT_NE(log.Warnings()[0].find(planted), std::string::npos) << log.Warnings()[0];
}

// "X." beside another program's "X": the service, asked for "X.", reaches "X".
TEST_F(PlantedTasks, ANameWithATrailingDotOrBlankNeverReachesItsNamesake) {
    const std::string other = plant("Outro", utf16File(taskXml("C:\\Outro\\outro.exe", "")));
    const std::string raw = "\\\\?\\" + folder + "\\";
    for (const char* name : {"Outro.", "Outro "}) ASSERT_TRUE(writeFile(raw + name, utf16File(taskXml(signer, "")))) << name;
    for (const Candidate& c : detect()) {
        ADD_FAILURE() << "candidata: " << c.Path;
        EXPECT_TRUE(deleteScheduledTask(c.Path));
    }
    EXPECT_EQ(pathType(other), PathType::File);
    // Refused by the service's own path too, whoever names it.
    const Status refused = deleteScheduledTask("\\" + task + "\\Outro.");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().stableCode(), "badTaskPath");
    EXPECT_EQ(pathType(other), PathType::File);
    ASSERT_EQ(log.Warnings().size(), 2u);
    for (const char* name : {"Outro.", "Outro "}) EXPECT_TRUE(DeleteFileW(wide(raw + name).c_str())) << name;
}

// Only Task/Actions/Exec of the task namespace starts anything.
TEST_F(PlantedTasks, AnExecOutsideTheTaskActionsIsNoAction) {
    const std::string ns = "http://schemas.microsoft.com/windows/2004/02/mit/task";
    const std::string exec = "<Exec><Command>" + signer + "</Command></Exec>";
    const struct {
        const char* name;
        std::string xml;
    } cases[] = {
        {"Estrangeira", "<Task xmlns=\"" + ns + "\"><Actions><Exec xmlns=\"urn:outro\"><Command>" + signer +
                            "</Command></Exec></Actions></Task>"},
        {"Prefixada", "<Task xmlns=\"" + ns + "\" xmlns:o=\"urn:outro\"><Actions><o:Exec><o:Command>" + signer +
                          "</o:Command></o:Exec></Actions></Task>"},
        {"Registro", "<Task xmlns=\"" + ns + "\"><RegistrationInfo><Actions>" + exec +
                         "</Actions></RegistrationInfo><Actions><Exec><Command>notepad.exe</Command></Exec></Actions></Task>"},
        {"Aberta", "<Task xmlns=\"" + ns + "\"><Actions>" + exec + "</Actions>"},
        {"SemEspaco", "<Task><Actions>" + exec + "</Actions></Task>"},
    };
    for (const auto& c : cases) plant(c.name, utf16File(c.xml));
    plant("Assinador", utf16File("<Task xmlns=\"" + ns + "\"><Actions>" + exec + "</Actions></Task>"));
    EXPECT_EQ(pathsOf(detect()), (std::set<std::string>{"\\" + task + "\\Assinador"}));
}

TEST(ShortcutTargets, FoundByWhatTheyOpenAtEveryDepth) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    TempDir tmp;
    const std::string signer = joinPath({tmp / "Program Files", "Corvimbra Tavrek"});
    makeDirs(signer);
    const std::string roaming = tmp / "Roaming";
    const std::string programs = joinPath({roaming, "Microsoft", "Windows", "Start Menu", "Programs"});
    const std::string deep = joinPath({programs, "Ferramentas", "Mais"});
    const std::string pinned = joinPath({roaming, "Microsoft", "Internet Explorer", "Quick Launch", "User Pinned", "TaskBar"});
    const std::string desktop = tmp / "Desktop";
    for (const std::string& d : {deep, pinned, desktop, joinPath({desktop, "Pasta"})}) makeDirs(d);

    const std::string renamed = joinPath({deep, "Meu Assinador.lnk"});
    const std::string pin = joinPath({pinned, "Fixado.lnk"});
    const std::string gone = joinPath({desktop, "Alvo Sumido.lnk"});
    const std::string env = joinPath({programs, "Variaveis.lnk"});
    ASSERT_TRUE(makeShellLink(renamed, joinPath({signer, "bin", "auxiliar.exe"}), "", ""));
    ASSERT_TRUE(makeShellLink(pin, "C:\\windows\\system32\\wscript.exe", "//B inicia.vbs", signer));
    ASSERT_TRUE(makeShellLink(gone, "C:\\nao-existe\\corvimbra-tavrek.exe", "", ""));  // target missing
    ASSERT_TRUE(writeFile(env, environmentLink("%DESINSTALADOR_TESTE%\\corvimbra-tavrek.exe")));
    // Kept: the launcher as notepad's argument, a desktop subfolder, a
    // truncated shortcut, a text file named .lnk.
    ASSERT_TRUE(makeShellLink(joinPath({programs, "Engodo.lnk"}), "C:\\windows\\notepad.exe",
                              joinPath({signer, "corvimbra-tavrek.exe"}), ""));
    ASSERT_TRUE(makeShellLink(joinPath({desktop, "Pasta", "Fundo.lnk"}), joinPath({signer, "x.exe"}), "", ""));
    const auto whole = readFile(renamed);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(writeFile(joinPath({deep, "Cortado.lnk"}), whole->substr(0, whole->size() / 2)));
    ASSERT_TRUE(writeFile(joinPath({deep, "Texto.lnk"}), "nao sou um atalho"));
    CoUninitialize();

    Logger log(std::nullopt, "", noLine, noLine);
    const CommandContext ctx{{"corvimbra-tavrek.exe"}, {signer}, [](std::string_view v) {
                                 return v == "DESINSTALADOR_TESTE" ? std::string("C:\\Qualquer") : std::string();
                             }};
    const auto areas = userTargetAreas(roaming, programs, desktop);
    const std::vector<Candidate> found = detectShortcutTargets(areas, ctx, log);
    EXPECT_EQ(pathsOf(found), (std::set<std::string>{renamed, pin, gone, env}));
    for (const Candidate& c : found) {
        EXPECT_EQ(c.Kind, CandidateKind::File);
        EXPECT_EQ(c.Detail.find("atalho para "), 0u) << c.Detail;
    }
    EXPECT_TRUE(log.Warnings().empty());

    // One that another process holds shut is one warning, and the rest is found.
    UniqueFile held(CreateFileW(wide(renamed).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    const std::vector<Candidate> again = detectShortcutTargets(areas, ctx, log);
    EXPECT_EQ(pathsOf(again), (std::set<std::string>{pin, gone, env}));
    ASSERT_EQ(log.Warnings().size(), 1u);
    EXPECT_NE(log.Warnings()[0].find(renamed), std::string::npos);

    // A shortcut inside a folder already found is that folder's.
    held.reset();
    const CommandContext inside{{"corvimbra-tavrek.exe"}, {signer, deep}, ctx.variable};
    EXPECT_EQ(pathsOf(detectShortcutTargets(areas, inside, log)), (std::set<std::string>{pin, gone, env}));
}
