#include "cert_databases.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/paths.h"
#include "support.h"
#include "unix_side.h"

namespace {

const std::string kDer = std::string("\x30\x82\x01\x0a\x00\x01", 6) + "certificado do servico";

// A database with the encoding somewhere in the middle, as NSS stores it.
std::string databaseHolding(const std::string& der) { return std::string(4096, '\x11') + der + std::string(100, '\0'); }

// <root>\Mozilla\Firefox\Profiles\<profile>\cert9.db, its folder made.
std::string profileDatabase(const std::string& root, const std::string& profile) {
    const std::string folder = joinPath({root, "Mozilla", "Firefox", "Profiles", profile});
    makeDirs(folder);
    return joinPath({folder, "cert9.db"});
}

// Another name for the file, as a user may make without any right on it.
void hardLink(const std::string& file, const std::string& name) {
    std::error_code ec;
    std::filesystem::create_hard_link(fsPath(file), fsPath(name), ec);
    ASSERT_FALSE(ec) << name << ": " << ec.message();
}

}  // namespace

TEST(CertDatabases, OnlyProfileDatabasesThatHoldAMatchedEncoding) {
    TempDir tmp;
    const std::string roaming = tmp / "Roaming";
    const std::string local = tmp / "Local";
    const auto db = [&](const std::string& root, std::initializer_list<std::string_view> below, const std::string& content) {
        std::string path = root;
        for (std::string_view p : below) path = joinPath({path, p});
        makeDirs(joinPath({path, ".."}));
        writeText(path, content);
        return path;
    };
    const std::string firefox = db(roaming, {"Mozilla", "Firefox", "Profiles", "a1.default", "cert9.db"}, databaseHolding(kDer));
    const std::string vendorOnly = db(local, {"Vendor", "Profiles", "p", "cert9.db"}, databaseHolding(kDer));
    db(roaming, {"Mozilla", "Firefox", "Profiles", "b2.other", "cert9.db"}, databaseHolding("outro certificado"));
    db(roaming, {"Mozilla", "Firefox", "Profiles", "c3", "key4.db"}, databaseHolding(kDer));
    // Too deep to be a browser profile.
    db(roaming, {"A", "B", "C", "Profiles", "d", "cert9.db"}, databaseHolding(kDer));

    EXPECT_EQ(scanCertDatabases({roaming, local}, {"nada disso", kDer}).holding, (StringList{firefox, vendorOnly}));
    EXPECT_TRUE(scanCertDatabases({roaming, local}, {}).holding.empty());
    EXPECT_TRUE(scanCertDatabases({roaming, local}, {""}).holding.empty());
    EXPECT_TRUE(scanCertDatabases({tmp / "nao existe"}, {kDer}).holding.empty());
}

TEST(CertDatabases, ALinkedFolderIsNotFollowed) {
    TempDir tmp;
    const std::string elsewhere = tmp / "elsewhere";
    makeDirs(joinPath({elsewhere, "Firefox", "Profiles", "x"}));
    writeText(joinPath({elsewhere, "Firefox", "Profiles", "x", "cert9.db"}), databaseHolding(kDer));
    makeDirs(tmp / "Roaming");
    const UnixLink link(elsewhere, joinPath({tmp / "Roaming", "Mozilla"}));
    if (!link.made()) GTEST_SKIP() << "no Unix side to make a link on";
    EXPECT_TRUE(scanCertDatabases({tmp / "Roaming"}, {kDer}).holding.empty());
    // Nor a link at the database's own name.
    makeDirs(joinPath({tmp / "Local", "Vendor", "Profiles", "p"}));
    const UnixLink file(joinPath({elsewhere, "Firefox", "Profiles", "x", "cert9.db"}),
                        joinPath({tmp / "Local", "Vendor", "Profiles", "p", "cert9.db"}));
    ASSERT_TRUE(file.made());
    EXPECT_TRUE(scanCertDatabases({tmp / "Local"}, {kDer}).holding.empty());
    // Reached plainly, the same database is found.
    EXPECT_EQ(scanCertDatabases({tmp.path()}, {kDer}).holding.size(), 1u);
}

// Names that lead to one file, many of them, and files past the bounds: each
// file is read once, by its first name, and the bytes read stay within the
// bounds each and in all.
TEST(CertDatabases, OneFileUnderManyNamesIsReadOnceAndTheBoundsHold) {
    constexpr CertDatabaseBounds kBounds{1 << 20, 3 << 20};
    TempDir tmp;
    const std::string roaming = tmp / "Roaming";
    // Sorted by name: "a" profiles first, then "b", then "c".
    const std::string holding = profileDatabase(roaming, "a00");
    writeText(holding, databaseHolding(kDer));
    const std::string large = profileDatabase(roaming, "b00");
    writeText(large, kDer + std::string(kBounds.each, '\x22'));
    for (int i = 1; i < 6; ++i) {
        hardLink(holding, profileDatabase(roaming, "a0" + std::to_string(i)));
        hardLink(large, profileDatabase(roaming, "b0" + std::to_string(i)));
    }
    const CertDatabaseScan linked = scanCertDatabases({roaming}, {kDer}, kBounds);
    EXPECT_EQ(linked.holding, StringList{holding});
    EXPECT_EQ(linked.unread, StringList{"banco de certificados do navegador nao lido (mais de 1 MiB): " + large});

    // Four of 900 KiB: the fourth passes the 3 MiB in all and ends the reading.
    const std::string fourth = profileDatabase(roaming, "c3");
    for (const char* name : {"c0", "c1", "c2", "c3", "c4"}) {
        writeText(profileDatabase(roaming, name), std::string(450 << 10, '\x33') + kDer + std::string(450 << 10, '\x33'));
    }
    const CertDatabaseScan bounded = scanCertDatabases({roaming}, {kDer}, kBounds);
    EXPECT_EQ(bounded.holding, (StringList{holding, profileDatabase(roaming, "c0"), profileDatabase(roaming, "c1"),
                                     profileDatabase(roaming, "c2")}));
    EXPECT_EQ(bounded.unread,
              (StringList{"banco de certificados do navegador nao lido (mais de 1 MiB): " + large,
                          "bancos de certificados do navegador nao lidos a partir de " + fourth +
                              ": os ja lidos somam o limite de 3 MiB"}));
}
