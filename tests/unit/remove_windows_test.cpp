// The removal under Windows (Wine in this build): files held open by another
// process, the restart registration as the registry keeps it, Unix links.
#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/paths.h"
#include "platform/restart_deletion.h"
#include "platform/tree_removal.h"
#include "platform/files.h"
#include "platform/win.h"
#include "remove.h"
#include "remove_fixture.h"
#include "status_line.h"
#include "support.h"
#include "unix_side.h"

using namespace removetest;

namespace {

// Another process holding the file open with share mode 0: deleting it gives
// a sharing violation until the holder ends. With shareDelete the deletion is
// accepted but waits for the holder, so the file's folder cannot go yet.
class HeldFile {
public:
    HeldFile(const std::string& path, const std::string& marker, bool shareDelete = false)
        : holder_(helperPath("hold_file"), args(created(path), marker, shareDelete)),
          held_(waitUntil([&] { return exists(marker); })) {}
    bool held() const { return held_; }

private:
    static const std::string& created(const std::string& path) {
        writeText(path, "held");
        return path;
    }
    static std::vector<std::string> args(const std::string& path, const std::string& marker, bool shareDelete) {
        std::vector<std::string> a = {path, marker};
        if (shareDelete) a.push_back("--share-delete");
        return a;
    }
    ChildProcess holder_;
    bool held_;
};

// The restart deletion list of the system: what the test found there is put
// back at its end, so the next start of the Wine server deletes nothing.
class PendingRenames {
public:
    PendingRenames() : saved_(read(existed_)) {}
    ~PendingRenames() {
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
        if (existed_) {
            RegSetValueExW(key, kValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(saved_.data()),
                           static_cast<DWORD>(saved_.size() * sizeof(wchar_t)));
        } else {
            RegDeleteValueW(key, kValue);
        }
        RegCloseKey(key);
    }
    // The texts registered since the test began, the empty "new name" of each
    // pair left out.
    std::vector<std::string> added() const {
        bool unused;
        const std::wstring now = read(unused);
        std::vector<std::string> out;
        size_t start = saved_.size();
        while (start > 0 && saved_[start - 1] == L'\0') --start;  // the list's own terminator
        for (size_t i = start; i < now.size();) {
            const size_t end = now.find(L'\0', i);
            const std::wstring s = now.substr(i, end == std::wstring::npos ? std::wstring::npos : end - i);
            if (!s.empty()) out.push_back(narrow(s));
            if (end == std::wstring::npos) break;
            i = end + 1;
        }
        return out;
    }

private:
    static constexpr const wchar_t* kKey = L"System\\CurrentControlSet\\Control\\Session Manager";
    static constexpr const wchar_t* kValue = L"PendingFileRenameOperations";

    static std::wstring read(bool& existed) {
        DWORD bytes = 0;
        existed = RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &bytes) ==
                  ERROR_SUCCESS;
        if (!existed) return {};
        std::wstring data(bytes / sizeof(wchar_t), L'\0');
        RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_MULTI_SZ, nullptr, data.data(), &bytes);
        data.resize(bytes / sizeof(wchar_t));
        return data;
    }

    bool existed_ = false;
    std::wstring saved_;
};

class RemoveWindows : public RemoveFixture {
protected:
    PendingRenames renames;
};

class RemoveWindowsRealSleep : public RemoveFixture {
protected:
    RemoveWindowsRealSleep() : RemoveFixture(true) {}
    PendingRenames renames;
};

}  // namespace

namespace {

// Wine shows no folder owned by administrators: a test that wants a tree no
// standard user can change answers for each folder itself, and sees which
// folders were asked, from the drive root down.
struct {
    std::vector<std::string> asked;
    std::string untrusted;  // a folder answered "users may change it"; empty for none
} trust;

bool answerTrust(const std::string& folder) {
    trust.asked.push_back(folder);
    return folder != trust.untrusted;
}

class TrustAnswers {
public:
    explicit TrustAnswers(std::string untrusted = "") {
        trust = {{}, std::move(untrusted)};
        setRestartRegistrationHooks({answerTrust, nullptr});
    }
    ~TrustAnswers() { setRestartRegistrationHooks({}); }
};

}  // namespace

// A held file is retried, then registered only where no standard user can
// change the folders that lead to it (the drive root included); elsewhere it
// is a failure with the removal's own error, and nothing is registered.
TEST_F(RemoveWindows, HeldFileIsRegisteredForRestartOnlyInATrustedTree) {
    const std::string path = dir / "corvimbra-tavrek.exe";
    HeldFile held(path, dir / "held.marker");
    ASSERT_TRUE(held.held());
    const std::string root = cleanWindowsPath(path).substr(0, 3);
    const struct {
        const char* what;
        std::optional<std::string> untrusted;  // nullopt: the real rule, which Wine never satisfies
        bool registered;
    } cases[] = {
        {"the user's own temporary folder", std::nullopt, false},
        {"every folder trusted", "", true},
        {"the drive root open to users", root, false},
        {"the file's own folder open to users", cleanWindowsPath(dir.path()), false},
    };
    for (const auto& c : cases) {
        pauses.clear();
        PendingRenames before;
        std::optional<TrustAnswers> answers;
        if (c.untrusted) answers.emplace(*c.untrusted);
        const RemoveOutcome out = removeFilesystem(path);
        EXPECT_EQ(pauses, kFullSchedule) << c.what;
        EXPECT_EQ(out.registered, c.registered) << c.what;
        if (c.registered) {
            EXPECT_FALSE(out.error) << c.what;
            EXPECT_EQ(before.added(), std::vector<std::string>{"\\??\\" + path}) << c.what;
        } else {
            ASSERT_TRUE(out.error) << c.what;
            EXPECT_EQ(out.error->systemCode(), std::uint32_t(ERROR_SHARING_VIOLATION)) << out.error->text();
            EXPECT_TRUE(out.error->text().starts_with("NtCreateFile " + path + ": ")) << out.error->text();
            EXPECT_EQ(before.added(), std::vector<std::string>{}) << c.what;
        }
        if (c.untrusted) {
            ASSERT_FALSE(trust.asked.empty()) << c.what;
            EXPECT_EQ(trust.asked.front(), root) << "the climb starts at the drive root";
        }
        EXPECT_TRUE(exists(path));
    }
}

namespace {

// A status line drawn at a clock of the test's own, one second further at
// each pause of the engine and at each folder the walk lists.
std::string statusDrawn;
StatusLine* statusShown = nullptr;
StatusLine::Clock::time_point statusClock;
void drawStatus(std::string_view s) { statusDrawn += s; }
void tickStatus() {
    statusClock += std::chrono::seconds(1);
    statusShown->tick(statusClock);
}

}  // namespace

TEST_F(RemoveWindows, AHeldTreeShowsHowManyEntriesWentThenEachWait) {
    const std::string tree = dir / "Corvimbra Tavrek";
    makeDirs(joinPath({tree, "sub"}));
    writeText(joinPath({tree, "a.txt"}), "x");
    writeText(joinPath({tree, "b.txt"}), "x");
    writeText(joinPath({tree, "sub", "c.txt"}), "x");
    HeldFile held(joinPath({tree, "held.jar"}), dir / "held.marker");
    ASSERT_TRUE(held.held());
    statusDrawn.clear();
    StatusLine status(drawStatus, false);
    statusShown = &status;
    statusClock = StatusLine::Clock::now();
    setRemoveSleep([](std::chrono::milliseconds) { tickStatus(); });
    setTreeListedHook([](const std::string&) { tickStatus(); });

    const RemoveOutcome out = removeFilesystem(tree, &status);
    setTreeListedHook(nullptr);

    // The user's own temporary folder is no tree the restart may empty.
    EXPECT_TRUE(out.error);
    // The top folder's files go before "sub" is listed.
    const auto line = [](const std::string& text) { return "\r" + fitStatusText(text, StatusLine::kWidth); };
    EXPECT_NE(statusDrawn.find(line("removendo " + tree + ": 2 itens")), std::string::npos) << statusDrawn;
    size_t at = 0;
    for (int k = 2; k <= 8; ++k) {
        at = statusDrawn.find(line("aguardando " + tree + " (tentativa " + std::to_string(k) + " de 8)"), at);
        EXPECT_NE(at, std::string::npos) << k << ": " << statusDrawn;
    }
    EXPECT_TRUE(statusDrawn.ends_with("\r")) << "erased at the end: " << statusDrawn;
}

// Every other entry goes; the held file and the folders above it stay. In
// the user's own temporary folder the folder alone could be registered, and
// the restart would keep it for the entry inside: a failure that names that
// entry, nothing registered. Where no user can change the tree, its entries
// are registered one by one.
TEST_F(RemoveWindows, HeldFileInATreeIsAFailureNamingItUnlessTheTreeIsTrusted) {
    const std::string tree = dir / "Corvimbra Tavrek";
    makeDirs(joinPath({tree, "a-sub"}));
    makeDirs(joinPath({tree, "m-sub"}));
    writeText(joinPath({tree, "a.txt"}), "x");
    writeText(joinPath({tree, "a-sub", "x.txt"}), "x");
    writeText(joinPath({tree, "m-sub", "gone.txt"}), "x");
    writeText(joinPath({tree, "z.txt"}), "x");
    const std::string heldPath = joinPath({tree, "m-sub", "held.jar"});
    HeldFile held(heldPath, dir / "held.marker");
    ASSERT_TRUE(held.held());

    const Status s = removeTree(tree);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().systemCode(), std::uint32_t(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(s.error().text().starts_with("NtCreateFile " + heldPath + ": ")) << s.error().text();
    auto left = listDir(tree);
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ((*left)[0].name, "m-sub");
    auto inner = listDir(joinPath({tree, "m-sub"}));
    ASSERT_TRUE(inner);
    ASSERT_EQ(inner->size(), 1u);
    EXPECT_EQ((*inner)[0].name, "held.jar");

    const RemoveOutcome out = removeFilesystem(tree);
    EXPECT_FALSE(out.registered);
    EXPECT_EQ(pauses, kFullSchedule);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->text(), heldPath +
                                     " continua presente; a pasta so seria apagada no reboot se estivesse vazia: "
                                     "execute novamente apos reiniciar: " +
                                     s.error().text());
    EXPECT_EQ(out.error->systemCode(), std::uint32_t(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(out.error->stableCode(), "untrustedTree");
    EXPECT_EQ(renames.added(), std::vector<std::string>{});

    pauses.clear();
    const TrustAnswers answers;
    const RemoveOutcome trusted = removeFilesystem(tree);
    EXPECT_TRUE(trusted.registered);
    EXPECT_FALSE(trusted.onlyIfEmpty);
    const std::string sub = joinPath({tree, "m-sub"});
    EXPECT_EQ(renames.added(), (std::vector<std::string>{"\\??\\" + heldPath, "\\??\\" + sub + "\\",
                                                         "\\??\\" + tree + "\\"}));
}

// A folder that resists for any other reason than a lock goes to the
// registration at once, without a pause. The entry inside it, deleted but
// kept by its holder, still shows under Wine (which reports no pending
// deletion): the folder alone is not registered, and the entry is named.
TEST_F(RemoveWindows, OtherFailuresAreRegisteredWithoutRetrying) {
    const std::string tree = dir / "Corvimbra Tavrek";
    makeDirs(tree);
    const std::string heldPath = joinPath({tree, "log.txt"});
    HeldFile held(heldPath, dir / "held.marker", true);
    ASSERT_TRUE(held.held());

    const Status s = removeTree(tree);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().systemCode(), std::uint32_t(ERROR_DIR_NOT_EMPTY));

    const RemoveOutcome out = removeFilesystem(tree);
    EXPECT_FALSE(out.registered);
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->text().starts_with(heldPath + " continua presente; ")) << out.error->text();
    EXPECT_EQ(out.error->systemCode(), std::uint32_t(ERROR_DIR_NOT_EMPTY));
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(renames.added(), std::vector<std::string>{});
}

// The one test that waits the real pauses: about eight seconds.
TEST_F(RemoveWindowsRealSleep, LockedCandidateWaitsTheScheduleAndIsCountedForRestart) {
    const std::string tree = dir / "Corvimbra Tavrek";
    makeDirs(tree);
    writeText(joinPath({tree, "app.jar"}), "x");
    const std::string heldPath = joinPath({tree, "corvimbra-tavrek.exe"});
    HeldFile held(heldPath, dir / "held.marker");
    ASSERT_TRUE(held.held());

    const Candidate c{CandidateKind::Dir, tree, "", false, false};
    const TrustAnswers answers;  // a tree no user can change: its entries are registered
    const auto start = std::chrono::steady_clock::now();
    const RemoveResult r = RemoveAll({c}, nullptr, {false, false}, log, {});
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(r.PendingReboot, 1);
    EXPECT_EQ(r.Removed, 0);
    EXPECT_TRUE(r.Failed.empty());
    ASSERT_EQ(r.Outcomes.size(), 1u);
    EXPECT_EQ(r.Outcomes[0].Outcome, RemovalOutcome::PendingReboot);
    EXPECT_FALSE(r.AnyFailure);
    EXPECT_GE(waited, std::chrono::milliseconds(8250));
    EXPECT_EQ(messages(capturedErr),
              std::vector<std::string>{"[AVISO] nao foi possivel remover agora; agendado para o proximo reboot "
                                       "(RNF-04): dir: " + tree});
    EXPECT_EQ(messages(capturedOut), std::vector<std::string>{});
    EXPECT_EQ(renames.added(), (std::vector<std::string>{"\\??\\" + heldPath, "\\??\\" + tree + "\\"}));
    remindRestart(log, r);
    EXPECT_EQ(messages(capturedOut),
              std::vector<std::string>{"reinicie a maquina para concluir a remocao de 1 item(ns) pendente(s)."});
    EXPECT_FALSE(exists(joinPath({tree, "app.jar"})));
}

// A NUL would end the wide text early and register another path; a relative
// path would be taken from the current folder.
TEST_F(RemoveWindows, RegistrationRefusesPathsThatNameSomethingElse) {
    makeDirs(dir / "a");
    const std::string cut = (dir / "a") + std::string(1, '\0') + "b";
    EXPECT_FALSE(scheduleDeleteOnReboot(cut, Error("x")));
    EXPECT_FALSE(scheduleDeleteOnReboot("relative-folder", Error("x")));
    EXPECT_EQ(renames.added(), std::vector<std::string>{});
}

// Wine shows a Unix symbolic link to a folder as a reparse point of tag 0,
// and one to a file as the file itself (same file ID); it deletes through
// either. Both links stay, their targets are never touched, and no entry is
// registered that the restart might delete through them.
TEST_F(RemoveWindows, UnixLinksStayAndTheirTargetsAreUntouched) {
    if (unixPath(dir.path()).empty()) GTEST_SKIP() << "Unix links exist only under Wine";
    const std::string outside = dir / "outside";
    makeDirs(joinPath({outside, "inner"}));
    writeText(joinPath({outside, "inner", "keep.txt"}), "mine");
    writeText(dir / "keep-file.txt", "mine too");
    const std::string emptyOutside = dir / "empty-outside";
    makeDirs(emptyOutside);
    const std::string tree = dir / "tree";
    makeDirs(joinPath({tree, "sub"}));
    writeText(joinPath({tree, "a.txt"}), "x");
    writeText(joinPath({tree, "sub", "b.txt"}), "x");
    UnixLink toFolder(outside, joinPath({tree, "sub", "to-outside"}));
    UnixLink toFile(dir / "keep-file.txt", joinPath({tree, "to-file.txt"}));
    UnixLink toEmpty(emptyOutside, joinPath({tree, "to-empty"}));
    const std::string rootLink = dir / "root-link";
    UnixLink asRoot(outside, rootLink);
    const std::string rootFileLink = dir / "root-file-link.txt";
    UnixLink asRootFile(dir / "keep-file.txt", rootFileLink);
    ASSERT_TRUE(toFolder.made() && toFile.made() && toEmpty.made() && asRoot.made() && asRootFile.made());

    const Status s = removeTree(tree);
    ASSERT_FALSE(s);
    EXPECT_FALSE(exists(joinPath({tree, "a.txt"})));
    EXPECT_FALSE(exists(joinPath({tree, "sub", "b.txt"})));
    const Status s2 = removeTree(rootLink);
    ASSERT_FALSE(s2);
    EXPECT_EQ(s2.error().systemCode(), std::uint32_t(ERROR_REPARSE_TAG_INVALID));
    const Status s3 = removeTree(rootFileLink);
    ASSERT_FALSE(s3);
    EXPECT_EQ(s3.error().text(), "mudou durante a remocao, nao removido: " + rootFileLink);

    // The tree is the user's: its folder alone could be registered, and the
    // restart would leave it while the links are in it: a failure. The links
    // themselves are never registered.
    const std::vector<Candidate> cs = {{CandidateKind::Dir, tree, "", false, false},
                                       {CandidateKind::Dir, rootLink, "", false, false},
                                       {CandidateKind::File, rootFileLink, "", false, false}};
    const RemoveResult r = RemoveAll(cs, nullptr, {true, true}, log, {});
    EXPECT_EQ(r.PendingReboot, 0);
    EXPECT_EQ(r.Failed, cs);
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(renames.added(), std::vector<std::string>{});

    EXPECT_EQ(readText(joinPath({outside, "inner", "keep.txt"})), "mine");
    EXPECT_EQ(readText(dir / "keep-file.txt"), "mine too");
    EXPECT_TRUE(exists(emptyOutside));
}

namespace {

// The race: once the walk has listed `folder`, its subfolder `swapped` moves
// away and a Unix link to `victim` takes its name.
struct Swap {
    std::string folder, swapped, movedTo, victim;
    std::optional<UnixLink> link;
} swap;

void swapAfterListing(const std::string& folder) {
    if (folder != swap.folder || swap.link) return;
    if (!MoveFileW(wide(swap.swapped).c_str(), wide(swap.movedTo).c_str())) return;
    swap.link.emplace(swap.victim, swap.swapped);
}

class HookGuard {
public:
    explicit HookGuard(TreeListedHook hook) { setTreeListedHook(hook); }
    ~HookGuard() {
        setTreeListedHook(nullptr);
        swap.link.reset();
    }
};

// Removes `tree` while its entry `name`, once listed, moves to `movedTo` and
// a Unix link to `victim` takes its place: the removal fails on that entry.
void removeWithSwap(const std::string& tree, const std::string& name, const std::string& movedTo,
                    const std::string& victim) {
    HookGuard hook(swapAfterListing);
    swap.folder = tree;
    swap.swapped = joinPath({tree, name});
    swap.movedTo = movedTo;
    swap.victim = victim;
    const Status s = removeTree(tree);
    ASSERT_TRUE(swap.link && swap.link->made());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), "mudou durante a remocao, nao removido: " + swap.swapped);
}

}  // namespace

// Under Wine a link in place of a listed folder opens as its target whatever
// the flags: only the file ID and the final path tell that it is not the
// folder listed. The victim keeps everything and the entry is reported.
TEST_F(RemoveWindows, AFolderSwappedForALinkAfterTheListingIsNotFollowed) {
    if (unixPath(dir.path()).empty()) GTEST_SKIP() << "the swap is made with a Unix link";
    const auto [victim, tree] = makeSwapScene(dir);
    removeWithSwap(tree, "sub", dir / "moved-sub", victim);
    EXPECT_EQ(readText(joinPath({victim, "keep.txt"})), "mine");
    EXPECT_EQ(readText(joinPath({victim, "inner", "keep2.txt"})), "mine");
    EXPECT_FALSE(exists(joinPath({tree, "a.txt"})));
    EXPECT_TRUE(exists(joinPath({dir.path(), "moved-sub", "deeper", "x.txt"})));
}

// A link to a file opens under Wine as the file it names, with that file's ID
// and attributes: only its final path tells it apart. The file behind it keeps
// its contents, the entry is reported, and the rest of the tree goes.
TEST_F(RemoveWindows, AFileSwappedForALinkAfterTheListingIsNotDeleted) {
    if (unixPath(dir.path()).empty()) GTEST_SKIP() << "the swap is made with a Unix link";
    const auto [victim, tree] = makeSwapScene(dir);
    removeWithSwap(tree, "a.txt", dir / "moved-a.txt", joinPath({victim, "keep.txt"}));
    EXPECT_EQ(readText(joinPath({victim, "keep.txt"})), "mine");
    EXPECT_FALSE(exists(joinPath({tree, "sub"})));
    EXPECT_EQ(readText(dir / "moved-a.txt"), "x");
}

// 1,500 nested folders, a path of about 3,000 characters, go completely.
TEST(RemoveTreeWine, FifteenHundredLevelsAreRemovedCompletely) {
    TempDir dir;
    if (unixPath(dir.path()).empty()) GTEST_SKIP() << "the tree is made from the Linux side";
    const std::string root = dir / "deep";
    std::string chain = "d";
    for (int i = 1; i < 1500; ++i) chain += "/d";
    ASSERT_TRUE(runUnixShell("mkdir " + shellQuote(unixPath(root)) + " && cd " + shellQuote(unixPath(root)) +
                                 " && mkdir -p " + chain + " && echo x > " + chain + "/bottom.txt",
                             dir / "made"));
    const Status s = removeTree(root);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_FALSE(exists(root));
}

// Wine reaches no Unix path past 4,096 bytes, and below that a deletion
// answers success and deletes nothing. A tree deeper than that is a failure
// with its message, never a "removido".
TEST_F(RemoveWindows, ATreeDeeperThanWineReachesIsACountedFailure) {
    if (unixPath(dir.path()).empty()) GTEST_SKIP() << "a limit of Wine";
    const std::string root = dir / "deeper-than-wine";
    const std::string name(200, 'n');
    // Twelve levels of 200 bytes at a time, so no path the shell is given
    // passes 4,096 bytes; twenty-four in all.
    std::string half = name;
    for (int i = 1; i < 12; ++i) half += "/" + name;
    ASSERT_TRUE(runUnixShell("mkdir " + shellQuote(unixPath(root)) + " && cd " + shellQuote(unixPath(root)) +
                                 " && mkdir -p " + half + " && cd " + half + " && mkdir -p " + half + " && echo x > " +
                                 half + "/bottom.txt",
                             dir / "made"));
    const Status s = removeTree(root);
    ASSERT_FALSE(s);
    EXPECT_FALSE(s.error().text().empty());

    const Candidate c{CandidateKind::Dir, root, "", false, false};
    const RemoveResult r = RemoveAll({c}, nullptr, {true, true}, log, {});
    EXPECT_EQ(r.Removed, 0);
    EXPECT_EQ(r.PendingReboot + static_cast<int>(r.Failed.size()), 1);
    EXPECT_TRUE(exists(root));
    for (const std::string& l : messages(capturedOut)) EXPECT_FALSE(l.starts_with("removido")) << l;
    EXPECT_TRUE(runUnixShell("rm -rf " + shellQuote(unixPath(root)), dir / "cleaned"));
}

// A name that UTF-8 cannot carry exactly would reach the system as U+FFFD:
// such a candidate is refused, never counted removed.
TEST_F(RemoveWindows, ANameWithoutAnExactUtf16FormIsNeverCountedRemoved) {
    const Candidate c{CandidateKind::Dir, dir / "Corvimbra \xFF Tavrek", "", false, false};
    const RemoveResult r = RemoveAll({c}, nullptr, {true, true}, log, {});
    EXPECT_EQ(r.Removed, 0);
    EXPECT_EQ(r.Failed, std::vector<Candidate>{c});
    ASSERT_EQ(messages(capturedErr).size(), 1u);
    EXPECT_NE(messages(capturedErr)[0].find("nome sem forma UTF-16 exata"), std::string::npos) << messages(capturedErr)[0];
    // The refusal shows the name as the system would have read it.
    EXPECT_NE(messages(capturedErr)[0].find("Corvimbra \xEF\xBF\xBD Tavrek"), std::string::npos);
}

namespace {

// A folder right below C:\ for one test: every folder of a path below it,
// up to the drive root, is then the test's own to secure.
class DriveFolder {
public:
    DriveFolder() : path_("C:\\desinstalador-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                          std::to_string(GetTickCount64())) {
        makeDirs(path_);
    }
    ~DriveFolder() { (void)removeTree(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Owner Administrators; full control for Administrators and SYSTEM; Users
// may read, or change too. Nothing inherited from above.
bool secure(const std::string& path, bool usersMayChange) {
    BYTE admins[SECURITY_MAX_SID_SIZE], system[SECURITY_MAX_SID_SIZE], users[SECURITY_MAX_SID_SIZE];
    DWORD n1 = sizeof admins, n2 = sizeof system, n3 = sizeof users;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &n1) ||
        !CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &n2) ||
        !CreateWellKnownSid(WinBuiltinUsersSid, nullptr, users, &n3)) {
        return false;
    }
    EXPLICIT_ACCESS_W ea[3] = {};
    PSID sids[3] = {admins, system, users};
    for (int i = 0; i < 3; ++i) {
        ea[i].grfAccessPermissions = FILE_ALL_ACCESS;
        ea[i].grfAccessMode = SET_ACCESS;
        ea[i].grfInheritance = NO_INHERITANCE;
        BuildTrusteeWithSidW(&ea[i].Trustee, sids[i]);
    }
    if (!usersMayChange) ea[2].grfAccessPermissions = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
    PACL acl = nullptr;
    if (SetEntriesInAclW(3, ea, nullptr, &acl) != ERROR_SUCCESS) return false;
    std::wstring w = wide(path);
    const DWORD err = SetNamedSecurityInfoW(
        w.data(), SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, admins, nullptr,
        acl, nullptr);
    LocalFree(acl);
    return err == ERROR_SUCCESS;
}

}  // namespace

// Entry by entry only where no standard user can put a junction in the way;
// elsewhere the folder alone, which the restart deletes only if it is empty.
// Wine 8 derives a folder's owner from its Unix owner and keeps no other
// (SetNamedSecurityInfoW succeeds and changes only the mode): every folder it
// shows is owned by the user or by nobody, never by Administrators, so here
// only the user-writable roads can be taken for real.
TEST_F(RemoveWindows, RestartRegistrationOfAUserWritableTreeIsTheFolderAlone) {
    DriveFolder base;
    const std::string tree = joinPath({base.path(), "Corvimbra Tavrek"});
    const std::string lib = joinPath({tree, "lib"});
    makeDirs(lib);
    writeText(joinPath({tree, "a.txt"}), "x");
    writeText(joinPath({lib, "b.jar"}), "x");
    const struct {
        const char* what;
        bool usersChangeTree, usersChangeLib;
    } cases[] = {
        {"users may change a folder inside", false, true},
        {"users may change the folder", true, false},
        {"users may change neither", false, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(secure(base.path(), false) && secure(tree, c.usersChangeTree) && secure(lib, c.usersChangeLib))
            << c.what;
        EXPECT_FALSE(onlyAdminsCanChange(tree)) << c.what;
        PendingRenames before;
        // The folder alone while it holds entries: the restart would keep it.
        const Result<RebootScope> full = scheduleDeleteOnReboot(tree, Error("x"));
        ASSERT_FALSE(full) << c.what;
        EXPECT_TRUE(full.error().text().starts_with(joinPath({tree, "a.txt"}) + " continua presente; "))
            << full.error().text();
        EXPECT_EQ(before.added(), std::vector<std::string>{}) << c.what;
    }
    ASSERT_TRUE(removeTree(lib));
    ASSERT_TRUE(removeTree(joinPath({tree, "a.txt"})));
    PendingRenames before;
    const Result<RebootScope> r = scheduleDeleteOnReboot(tree, Error("x"));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, RebootScope::OnlyIfEmpty);
    EXPECT_EQ(before.added(), std::vector<std::string>{"\\??\\" + tree + "\\"});
}

namespace {

// Wine shows no folder owned by administrators and refuses no registration:
// here every folder is taken for administrators-only, and the registration
// numbered refuseAt (from 1; 0 for none) is refused.
struct {
    int refuseAt = 0;
    int seen = 0;
} registration;

bool everyFolderAdminsOnly(const std::string&) { return true; }
bool refuseNumbered(const std::string&) { return ++registration.seen == registration.refuseAt; }

class RegistrationHooks {
public:
    explicit RegistrationHooks(int refuseAt) {
        registration = {refuseAt, 0};
        setRestartRegistrationHooks({everyFolderAdminsOnly, refuseNumbered});
    }
    ~RegistrationHooks() { setRestartRegistrationHooks({}); }
};

}  // namespace

// An administrators-only tree is registered entry by entry, each folder after
// what it holds; a registration refused half-way takes back every entry of
// the tree, and only those.
TEST_F(RemoveWindows, RestartRegistrationOfAnAdminsOnlyTreeIsEntryByEntryOrNothing) {
    const std::string tree = dir / "Corvimbra Tavrek";
    const std::string lib = joinPath({tree, "lib"}), deep = joinPath({lib, "deep"});
    makeDirs(deep);
    const std::string a = joinPath({tree, "a.txt"}), b = joinPath({lib, "b.jar"}), c = joinPath({deep, "c.dll"});
    for (const std::string& f : {a, b, c}) writeText(f, "x");
    const std::string other = dir / "other.txt";  // pending before, not the tree's
    writeText(other, "x");
    ASSERT_TRUE(MoveFileExW(wide(other).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    const std::string otherText = "\\??\\" + other;

    // Each entry with the folder that must come after it.
    const std::vector<std::pair<std::string, std::string>> order = {
        {"\\??\\" + a, "\\??\\" + tree + "\\"},  {"\\??\\" + b, "\\??\\" + lib + "\\"},
        {"\\??\\" + c, "\\??\\" + deep + "\\"},  {"\\??\\" + deep + "\\", "\\??\\" + lib + "\\"},
        {"\\??\\" + lib + "\\", "\\??\\" + tree + "\\"},
    };
    const struct {
        const char* what;
        int refuseAt;
    } cases[] = {
        {"nothing refused", 0},
        {"the first entry refused", 1},
        {"an entry half-way refused", 4},
        {"the folder itself refused, after all its entries", 6},
    };
    for (const auto& k : cases) {
        PendingRenames before;
        RegistrationHooks hooks(k.refuseAt);
        ASSERT_TRUE(onlyAdminsCanChange(tree)) << k.what;
        const Result<RebootScope> r = scheduleDeleteOnReboot(tree, Error("x"));
        const std::vector<std::string> got = before.added();
        if (k.refuseAt == 0) {
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_EQ(*r, RebootScope::Whole);
            ASSERT_EQ(got.size(), 6u);
            EXPECT_EQ(got.back(), "\\??\\" + tree + "\\");
            for (const auto& [entry, folder] : order) {
                const auto e = std::find(got.begin(), got.end(), entry), f = std::find(got.begin(), got.end(), folder);
                EXPECT_TRUE(e != got.end() && e < f) << entry << " before " << folder;
            }
        } else {
            EXPECT_FALSE(r) << k.what;
            EXPECT_EQ(got, std::vector<std::string>{}) << k.what;
        }
        const std::vector<std::string> all = renames.added();
        EXPECT_EQ(std::count(all.begin(), all.end(), otherText), 1) << k.what;
    }
}

TEST(LongPath, AbsolutePathsGetTheExtendedPrefix) {
    const struct {
        const char* in;
        const wchar_t* out;
    } cases[] = {
        {"C:\\Program Files\\Corvimbra Tavrek", L"\\\\?\\C:\\Program Files\\Corvimbra Tavrek"},
        {"C:/ProgramData//Corvimbra\\.\\x\\..\\Tavrek\\", L"\\\\?\\C:\\ProgramData\\Corvimbra\\Tavrek"},
        {"\\\\server\\share\\Corvimbra", L"\\\\?\\UNC\\server\\share\\Corvimbra"},
        {"\\\\?\\C:\\already\\.\\kept", L"\\\\?\\C:\\already\\.\\kept"},
        {"relative\\path", L"relative\\path"},
    };
    for (const auto& c : cases) EXPECT_EQ(longPath(c.in), c.out) << c.in;
    std::string deep = "C:\\";
    while (deep.size() < 300) deep += std::string(40, 'd') + "\\";
    EXPECT_EQ(narrow(longPath(deep)), "\\\\?\\" + cleanWindowsPath(deep));
}
