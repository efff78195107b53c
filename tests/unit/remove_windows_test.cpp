// The removal engine under Windows (Wine in this build): files held open by
// another process, retried and then left to the restart where it will act,
// and the failures it counts.
#include <windows.h>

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
#include "removal_windows.h"
#include "unix_side.h"

using namespace removetest;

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
        const Removal out = removeFilesystem(path);
        EXPECT_EQ(pauses, kFullSchedule) << c.what;
        EXPECT_EQ(out.outcome, c.registered ? RemovalOutcome::PendingRestart : RemovalOutcome::Failed) << c.what;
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

    const Removal out = removeFilesystem(tree, &status);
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
    EXPECT_EQ(namesIn(tree), std::vector<std::string>{"m-sub"});
    EXPECT_EQ(namesIn(joinPath({tree, "m-sub"})), std::vector<std::string>{"held.jar"});

    const Removal out = removeFilesystem(tree);
    EXPECT_EQ(out.outcome, RemovalOutcome::Failed);
    EXPECT_EQ(pauses, kFullSchedule);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->text(), heldPath +
                                     " continua presente; a pasta so seria apagada no reboot se estivesse vazia: "
                                     "execute novamente apos reiniciar: " +
                                     s.error().text());
    EXPECT_EQ(out.error->systemCode(), std::uint32_t(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(out.error->stableCode(), "untrustedTree");
    EXPECT_EQ(renames.added(), std::vector<std::string>{});
    // A report groups it by its cause: another process holds an entry.
    const RemoveResult r = RemoveAll({{CandidateKind::Dir, tree, "", false, false}}, nullptr, {true, true}, log, {});
    ASSERT_EQ(r.Outcomes.size(), 1u);
    EXPECT_EQ(r.Outcomes[0].ErrorCode, "locked");
    EXPECT_EQ(r.Outcomes[0].Error, out.error->text());

    pauses.clear();
    const TrustAnswers answers;
    const Removal trusted = removeFilesystem(tree);
    EXPECT_EQ(trusted.outcome, RemovalOutcome::PendingRestart);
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

    const Removal out = removeFilesystem(tree);
    EXPECT_EQ(out.outcome, RemovalOutcome::Failed);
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
    EXPECT_EQ(r.Outcomes[0].Outcome, RemovalOutcome::PendingRestart);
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
