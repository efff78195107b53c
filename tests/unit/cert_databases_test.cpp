#include "cert_databases.h"

#include <gtest/gtest.h>

#include "base/paths.h"
#include "support.h"
#include "unix_side.h"

namespace {

const std::string kDer = std::string("\x30\x82\x01\x0a\x00\x01", 6) + "certificado do servico";

// A database with the encoding somewhere in the middle, as NSS stores it.
std::string databaseHolding(const std::string& der) { return std::string(4096, '\x11') + der + std::string(100, '\0'); }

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

    EXPECT_EQ(certDatabasesHolding({roaming, local}, {"nada disso", kDer}), (StringList{firefox, vendorOnly}));
    EXPECT_TRUE(certDatabasesHolding({roaming, local}, {}).empty());
    EXPECT_TRUE(certDatabasesHolding({roaming, local}, {""}).empty());
    EXPECT_TRUE(certDatabasesHolding({tmp / "nao existe"}, {kDer}).empty());
}

TEST(CertDatabases, ALinkedFolderIsNotFollowed) {
    TempDir tmp;
    const std::string elsewhere = tmp / "elsewhere";
    makeDirs(joinPath({elsewhere, "Firefox", "Profiles", "x"}));
    writeText(joinPath({elsewhere, "Firefox", "Profiles", "x", "cert9.db"}), databaseHolding(kDer));
    makeDirs(tmp / "Roaming");
    const UnixLink link(elsewhere, joinPath({tmp / "Roaming", "Mozilla"}));
    if (!link.made()) GTEST_SKIP() << "no Unix side to make a link on";
    EXPECT_TRUE(certDatabasesHolding({tmp / "Roaming"}, {kDer}).empty());
    // Nor a link at the database's own name.
    makeDirs(joinPath({tmp / "Local", "Vendor", "Profiles", "p"}));
    const UnixLink file(joinPath({elsewhere, "Firefox", "Profiles", "x", "cert9.db"}),
                        joinPath({tmp / "Local", "Vendor", "Profiles", "p", "cert9.db"}));
    ASSERT_TRUE(file.made());
    EXPECT_TRUE(certDatabasesHolding({tmp / "Local"}, {kDer}).empty());
    // Reached plainly, the same database is found.
    EXPECT_EQ(certDatabasesHolding({tmp.path()}, {kDer}).size(), 1u);
}
