// The real program against certificates planted in the test prefix's stores:
// the service's root and leaf listed and removed, a look-alike named and kept,
// a browser's copy and a firewall rule named and never touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/paths.h"
#include "cert_stores_windows.h"
#include "platform/unique.h"
#include "registry_keys_windows.h"
#include "support.h"

namespace {

constexpr const char* kFirewallRules =
    "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules";

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::ranges::find(lines, line) != lines.end();
}

bool anyLineHolds(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

}  // namespace

TEST(CertificatesRun, TheServiceCertificatesAreListedRemovedAndTheRestNamed) {
    const CertStoreRef machineRoot{CertStoreRef::Owner::Machine, {}, "Root"};
    const CertStoreRef userMy{CertStoreRef::Owner::CurrentUser, {}, "My"};
    PlantedCertificates planted;
    planted.add(machineRoot, "root");
    planted.add(userMy, "leaf");
    planted.add(userMy, "decoy-beside");

    TempDir tmp;
    const std::string machine = tmp / "machine";
    const std::string roaming = tmp / "roaming";
    const std::string profile = joinPath({roaming, "Mozilla", "Firefox", "Profiles", "x1.default"});
    makeDirs(machine);
    makeDirs(profile);
    const std::string database = joinPath({profile, "cert9.db"});
    const std::string databaseBytes = readText(testCertificatePath(joinPath({"nss", "cert9.db"})));
    writeText(database, databaseBytes);
    const std::string ruleName = "{E2E-" + randomHex(8) + "}";
    setRegText(HKEY_LOCAL_MACHINE, kFirewallRules, ruleName, REG_SZ,
               "v2.30|Action=Allow|Active=TRUE|Dir=In|App=C:\\Apps\\corvimbra-tavrek.exe|Name=Corvimbra Tavrek|");
    const ScopeExit dropRule([&] { RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, wide(kFirewallRules).c_str(), wide(ruleName).c_str()); });

    SpawnOptions opts;
    opts.env = isolatedRoots(machine);
    opts.env.push_back({"APPDATA", roaming});
    const std::string config = targetsWithoutRegistry(tmp);
    const std::string root = "LocalMachine\\Root\\" + testThumbprint("root");
    const std::string leaf = "CurrentUser\\My\\" + testThumbprint("leaf");
    const SpawnResult dry = spawnProgram(programPath(), {"--dry-run", "--no-elevate", "--config=" + config}, opts);
    EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
    const std::vector<std::string> lines = messages(dry.out);
    EXPECT_TRUE(hasLine(lines, "  certificate: " + leaf +
                                   " (CN tavrek-signer.local; emitido para o servico local pela raiz Corvimbra Tavrek "
                                   "Local CA)"))
        << dry.out;
    EXPECT_TRUE(hasLine(lines, "  certificate: " + root + " (CN Corvimbra Tavrek Local CA; raiz do servico local)"))
        << dry.out;
    EXPECT_TRUE(anyLineHolds(dry.err, "certificado mantido: CurrentUser\\My\\" + testThumbprint("decoy-beside")))
        << dry.err;
    EXPECT_TRUE(anyLineHolds(dry.err, "o navegador guarda uma copia de um certificado do servico local em " + database))
        << dry.err;
    EXPECT_TRUE(anyLineHolds(dry.err, "regra do firewall \"Corvimbra Tavrek\" (" + ruleName + ")")) << dry.err;

    const std::string report = tmp / "relatorio.json";
    const SpawnResult run =
        spawnProgram(programPath(), {"--yes", "--no-elevate", "--config=" + config, "--report=" + report}, opts);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // The report lists both as removed certificates and names the browser's copy.
    const std::string written = readText(report);
    EXPECT_NE(written.find("\"kind\": \"certificate\""), std::string::npos) << written;
    EXPECT_NE(written.find("o navegador guarda uma copia"), std::string::npos) << written;
    std::filesystem::copy_file(fsPath(report), fsPath(keptReportPath("certificates-removed")),
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(hasLine(messages(run.out), "removido: certificate: " + root +
                                               " (CN Corvimbra Tavrek Local CA; raiz do servico local)"))
        << run.out;
    EXPECT_FALSE(storeHolds(machineRoot, testThumbprint("root")));
    EXPECT_FALSE(storeHolds(userMy, testThumbprint("leaf")));
    EXPECT_TRUE(storeHolds(userMy, testThumbprint("decoy-beside")));
    // Named, never written.
    EXPECT_EQ(readText(database), databaseBytes);
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, wide(kFirewallRules).c_str(), wide(ruleName).c_str(), RRF_RT_REG_SZ,
                           nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
}

// A standard user's own store against the machine's service root: a
// certificate that only copies the root's name, or another key under that
// name, is not the root's; one the root truly signed, in the user's store,
// still says nothing about a machine root. Only the machine's own stores
// keep it.
TEST(CertificatesRun, AUsersOwnStoreDoesNotKeepTheMachineRoot) {
    const CertStoreRef machineRoot{CertStoreRef::Owner::Machine, {}, "Root"};
    const CertStoreRef machineMy{CertStoreRef::Owner::Machine, {}, "My"};
    const CertStoreRef userRoot{CertStoreRef::Owner::CurrentUser, {}, "Root"};
    const CertStoreRef userMy{CertStoreRef::Owner::CurrentUser, {}, "My"};
    const struct {
        const char* what;
        std::vector<std::pair<CertStoreRef, const char*>> planted;
        bool rootKept;
    } cases[] = {
        {"forged in the user's store", {{userMy, "forged-intranet"}, {userRoot, "impostor-root"}}, false},
        {"truly signed, in the user's store", {{userMy, "root-intranet"}}, false},
        {"truly signed, in the machine's store", {{machineMy, "root-intranet"}}, true},
    };
    const std::string root = "LocalMachine\\Root\\" + testThumbprint("root");
    const std::string leaf = "LocalMachine\\My\\" + testThumbprint("leaf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlantedCertificates planted;
        planted.add(machineRoot, "root");
        planted.add(machineMy, "leaf");
        for (const auto& [where, name] : c.planted) planted.add(where, name);

        TempDir tmp;
        const std::string machine = tmp / "machine";
        makeDirs(machine);
        SpawnOptions opts;
        opts.env = isolatedRoots(machine);
        const SpawnResult dry = spawnProgram(
            programPath(), {"--dry-run", "--no-elevate", "--config=" + targetsWithoutRegistry(tmp)}, opts);
        EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
        const std::vector<std::string> lines = messages(dry.out);
        const bool rootListed =
            hasLine(lines, "  certificate: " + root + " (CN Corvimbra Tavrek Local CA; raiz do servico local)");
        const bool leafListed = hasLine(lines, "  certificate: " + leaf +
                                                   " (CN tavrek-signer.local; emitido para o servico local pela raiz "
                                                   "Corvimbra Tavrek Local CA)");
        EXPECT_EQ(rootListed, !c.rootKept) << dry.out;
        EXPECT_EQ(leafListed, !c.rootKept) << dry.out;
        EXPECT_EQ(anyLineHolds(dry.err, "certificado mantido: " + root + " (CN Corvimbra Tavrek Local CA): raiz do "
                                        "servico local que emitiu tambem certificados para outros nomes"),
                  c.rootKept)
            << dry.err;
        // Nothing of the user's is the service's.
        for (const auto& [where, name] : c.planted) {
            if (where.owner == CertStoreRef::Owner::CurrentUser) {
                EXPECT_FALSE(anyLineHolds(dry.out, testThumbprint(name))) << name << "\n" << dry.out;
            }
        }
    }
}

// A user's browser profiles, each with a cert9.db that is one more name of
// one file: a real database under twenty names, and a file past the bound
// under twenty more. Each is read once and named once, by its first name.
TEST(CertificatesRun, BrowserDatabasesAreReadOncePerFileAndWithinTheBound) {
    PlantedCertificates planted;
    planted.add({CertStoreRef::Owner::Machine, {}, "Root"}, "root");
    planted.add({CertStoreRef::Owner::Machine, {}, "My"}, "leaf");

    TempDir tmp;
    const std::string machine = tmp / "machine";
    const std::string roaming = tmp / "roaming";
    makeDirs(machine);
    const auto database = [&](const std::string& profile) {
        const std::string folder = joinPath({roaming, "Mozilla", "Firefox", "Profiles", profile});
        makeDirs(folder);
        return joinPath({folder, "cert9.db"});
    };
    const auto twoDigits = [](int i) { return std::string{static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)}; };
    const std::string real = database("a00");
    writeText(real, readText(testCertificatePath(joinPath({"nss", "cert9.db"}))));
    // Sparse: past the bound by 1 MiB, the root's encoding at its start.
    const std::string large = database("b00");
    writeText(large, testCertificate("root"));
    std::filesystem::resize_file(fsPath(large), (17u << 20));
    for (int i = 1; i < 20; ++i) {
        for (const auto& [file, prefix] : {std::pair{real, "a"}, std::pair{large, "b"}}) {
            std::error_code ec;
            std::filesystem::create_hard_link(fsPath(file), fsPath(database(prefix + twoDigits(i))), ec);
            ASSERT_FALSE(ec) << ec.message();
        }
    }

    SpawnOptions opts;
    opts.env = isolatedRoots(machine);
    opts.env.push_back({"APPDATA", roaming});
    const SpawnResult dry =
        spawnProgram(programPath(), {"--dry-run", "--no-elevate", "--config=" + targetsWithoutRegistry(tmp)}, opts);
    EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
    std::vector<std::string> named;
    for (const std::string& line : messages(dry.err)) {
        if (anyLineHolds(line, "cert9.db")) named.push_back(line);
    }
    ASSERT_EQ(named.size(), 2u) << dry.err;
    EXPECT_TRUE(anyLineHolds(named[0], "o navegador guarda uma copia de um certificado do servico local em " + real))
        << named[0];
    EXPECT_TRUE(anyLineHolds(named[1], "banco de certificados do navegador nao lido (mais de 16 MiB): " + large))
        << named[1];
}
