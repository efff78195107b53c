#include "remove.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/paths.h"
#include "platform/files.h"
#include "mem_registry.h"
#include "registry_scan.h"
#include "remove_fixture.h"
#include "support.h"

using namespace removetest;
using std::chrono::milliseconds;

namespace {

class RemoveAllTest : public RemoveFixture {
protected:
    std::string folder(const std::string& name) {
        const std::string p = dir / name;
        makeDirs(p);
        writeText(joinPath({p, "data.bin"}), "x");
        return p;
    }
    RemoveResult run(const std::vector<Candidate>& cs, bool allowProgramFiles, bool allowUserData,
                     RegistryScanner* scanner = nullptr, const StringList& hostsEntries = {}) {
        return RemoveAll(cs, scanner, {allowProgramFiles, allowUserData}, log, hostsEntries);
    }
};

// Each count of the result, the failed ones apart: every candidate must land
// in exactly one of them.
int landed(const RemoveResult& r) {
    return r.Removed + r.Preserved + r.PendingReboot + static_cast<int>(r.Failed.size());
}


}  // namespace

TEST_F(RemoveAllTest, EmptyListCountsNothingAndLogsNothing) {
    const RemoveResult r = run({}, false, false);
    EXPECT_EQ(landed(r), 0);
    EXPECT_EQ(r.HostsRemoved, 0);
    EXPECT_FALSE(r.AnyFailure);
    EXPECT_EQ(capturedOut + capturedErr, "");
    EXPECT_EQ(readText(dir / "run.log"), "");
}

// Program Files is tested before user data; a candidate carrying both flags
// says which permission is missing first.
TEST_F(RemoveAllTest, GatesKeepProtectedCandidatesInTheirOrder) {
    const struct {
        bool allowProgramFiles, allowUserData;
        const char* line;  // empty: removed
    } cases[] = {
        {false, false, "preservado (Program Files; use --remove-program-files): "},
        {false, true, "preservado (Program Files; use --remove-program-files): "},
        {true, false, "preservado (dado de usuario; use --remove-userdata): "},
        {true, true, ""},
    };
    for (const auto& c : cases) {
        capturedOut.clear();
        const std::string path = folder("Corvimbra Tavrek");
        const Candidate both{CandidateKind::Dir, path, "", true, true};
        const RemoveResult r = run({both}, c.allowProgramFiles, c.allowUserData);
        const bool removed = std::string(c.line).empty();
        SCOPED_TRACE(c.line);
        EXPECT_EQ(r.Preserved, removed ? 0 : 1);
        EXPECT_EQ(r.Removed, removed ? 1 : 0);
        EXPECT_EQ(exists(path), !removed);
        EXPECT_EQ(messages(capturedOut),
                  std::vector<std::string>{removed ? "removido: dir: " + path : c.line + path});
    }
    // A flag that is not set needs no permission.
    const std::string plain = folder("Plain");
    const RemoveResult r = run({{CandidateKind::Dir, plain, "", false, false}}, false, false);
    EXPECT_EQ(r.Removed, 1);
    EXPECT_FALSE(exists(plain));
}

TEST_F(RemoveAllTest, EveryCandidateIsTriedLoggedAndCountedOnce) {
    const std::string tree = folder("Corvimbra Tavrek");
    makeDirs(joinPath({tree, "sub"}));
    const std::string file = dir / "leia-me.txt";
    writeText(file, "x");
    const std::string untouched = dir / "unknown.txt";
    writeText(untouched, "x");
    const std::vector<Candidate> cs = {
        {CandidateKind::Regkey, "HKLM\\Software\\Corvimbra Tavrek", "", false, false},
        {CandidateKind::Dir, tree, "pasta do programa", false, false},
        {CandidateKind::Dir, joinPath({tree, "sub"}), "", false, false},  // already gone with its parent
        {CandidateKind::File, file, "", false, false},
        {CandidateKind::Shortcut, dir / "Corvimbra.lnk", "", false, false},  // never existed
        {CandidateKind::Dir, dir / "UserData", "", true, false},
    };
    const RemoveResult r = run(cs, false, false);

    EXPECT_EQ(landed(r), static_cast<int>(cs.size()));
    EXPECT_EQ(r.Removed, 4);
    EXPECT_EQ(r.Preserved, 1);
    EXPECT_EQ(r.PendingReboot, 0);
    EXPECT_EQ(r.Failed, std::vector<Candidate>{cs[0]});
    EXPECT_TRUE(r.AnyFailure);
    EXPECT_EQ(r.HostsRemoved, 0);
    EXPECT_FALSE(exists(tree));
    EXPECT_FALSE(exists(file));
    EXPECT_TRUE(exists(untouched));

    EXPECT_EQ(messages(capturedOut), (std::vector<std::string>{
                                      "removido: dir: " + tree + " (pasta do programa)",
                                      "removido: dir: " + joinPath({tree, "sub"}),
                                      "removido: file: " + file,
                                      "removido: shortcut: " + (dir / "Corvimbra.lnk"),
                                      "preservado (dado de usuario; use --remove-userdata): " + (dir / "UserData"),
                                  }));
    EXPECT_EQ(messages(capturedErr), std::vector<std::string>{"[ERRO] falha ao remover regkey: "
                                                           "HKLM\\Software\\Corvimbra Tavrek: " +
                                                           std::string(kNoRegistrySupport)});
    // The log file holds the same lines as the console, in order.
    EXPECT_EQ(messages(readText(dir / "run.log")).size(), cs.size());

    // One outcome per candidate, in their order; a failure keeps the text the
    // log shows.
    using O = RemovalOutcome;
    ASSERT_EQ(r.Outcomes.size(), cs.size());
    const O expected[] = {O::Failed, O::Removed, O::Removed, O::Removed, O::Removed, O::Preserved};
    for (size_t i = 0; i < cs.size(); ++i) {
        EXPECT_EQ(r.Outcomes[i].Item, cs[i]) << i;
        EXPECT_EQ(r.Outcomes[i].Outcome, expected[i]) << i;
        EXPECT_EQ(r.Outcomes[i].Error, i == 0 ? std::string(kNoRegistrySupport) : "") << i;
    }
}

TEST_F(RemoveAllTest, RegistryKeysGoThroughTheScanner) {
    auto* registry = new MemRegistry;
    const auto scanner = makeRegistryScanner(std::unique_ptr<RegistryBackend>(registry));
    registry->add(Hive::CurrentUser, "Software\\Corvimbra Tavrek\\Sub");
    registry->add(Hive::LocalMachine, "Software\\Bloqueada").failDelete = true;
    const std::vector<Candidate> cs = {
        {CandidateKind::Regkey, "HKCU\\Software\\Corvimbra Tavrek", "", false, false},
        {CandidateKind::Regkey, "HKLM\\Software\\Bloqueada", "", false, false},
    };
    const RemoveResult r = run(cs, false, false, scanner.get());
    EXPECT_EQ(registry->deleted, (std::vector<std::string>{"HKCU\\Software\\Corvimbra Tavrek\\Sub",
                                                            "HKCU\\Software\\Corvimbra Tavrek"}));
    EXPECT_EQ(r.Removed, 1);
    EXPECT_EQ(r.Failed, std::vector<Candidate>{cs[1]});
    EXPECT_EQ(messages(capturedOut), std::vector<std::string>{"removido: regkey: HKCU\\Software\\Corvimbra Tavrek"});
    EXPECT_EQ(messages(capturedErr),
              std::vector<std::string>{"[ERRO] falha ao remover regkey: HKLM\\Software\\Bloqueada: "
                                       "access denied: Software\\Bloqueada"});
}

TEST_F(RemoveAllTest, HostsCandidateCountsAsRemovedAndAsHostsEntry) {
    const std::string hosts = dir / "hosts";
    writeText(hosts, "127.0.0.1 localhost\n127.0.0.1 tavrek-signer.local\n");
    const Candidate c{CandidateKind::Hosts, hosts, "1 linha(s)", false, false};
    const RemoveResult r = run({c}, false, false, nullptr, {"tavrek-signer.local"});
    EXPECT_EQ(r.Removed, 1);
    EXPECT_EQ(r.HostsRemoved, 1);
    EXPECT_FALSE(r.AnyFailure);
    EXPECT_EQ(readText(hosts).find("tavrek"), std::string::npos);
    EXPECT_NE(readText(hosts).find("localhost"), std::string::npos);
    // The log says which road the write took.
    EXPECT_EQ(messages(capturedOut), (std::vector<std::string>{"hosts regravado por substituicao atomica: " + hosts,
                                                               "removido: " + c.String()}));

    // An unreadable hosts file is a failure of that candidate, not a removal.
    const Candidate missing{CandidateKind::Hosts, dir / "no-hosts", "", false, false};
    const RemoveResult r2 = run({missing}, false, false, nullptr, {"tavrek-signer.local"});
    EXPECT_EQ(r2.Removed, 0);
    EXPECT_EQ(r2.HostsRemoved, 0);
    EXPECT_EQ(r2.Failed, std::vector<Candidate>{missing});
}

TEST(RetryDelay, DoublesFrom150msUpTo2s) {
    std::vector<milliseconds> got;
    for (int k = 0; k < 7; ++k) got.push_back(retryDelay(k));
    EXPECT_EQ(got, kFullSchedule);
    EXPECT_EQ(retryDelay(7), milliseconds(2000));
    EXPECT_EQ(retryDelay(100), milliseconds(2000));  // no overflow on the way
}
