#include "platform/private_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/paths.h"
#include "platform/files.h"
#include "platform/trust.h"
#include "support.h"

namespace {

const std::string kReader = "S-1-5-21-9-9-9-1001";

// The rights as the trust rule reads a folder's descriptor.
SecurityInfo asRead(const FolderRights& r) {
    SecurityInfo info{r.owner, std::vector<AccessEntry>{}};
    for (const FolderGrant& g : r.grants) info.dacl->push_back({AccessEntry::Type::Allow, g.mask, false, g.sid});
    return info;
}

}  // namespace

// What the folders get holds by the administrators-only rule (the run's own
// account not counted), and the reader may read the run's files, nothing more.
TEST(PrivateFolder, RightsHoldForTheAdministrationAloneAndLetTheReaderRead) {
    for (const FolderRights& r : {runFolderRights(kReader), runFolderRights(""), runsParentRights()}) {
        EXPECT_TRUE(trustedDescriptor(asRead(r), TrustRole::Object, "")) << descriptorText(r);
    }
    const FolderRights run = runFolderRights(kReader);
    const auto reader = std::ranges::find(run.grants, kReader, &FolderGrant::sid);
    ASSERT_NE(reader, run.grants.end());
    EXPECT_TRUE(reader->toChildren);  // the log and the report inherit it
    EXPECT_EQ(reader->mask & 0x1, 0x1u);  // read data
    EXPECT_EQ(std::ranges::count(runFolderRights("").grants, kReader, &FolderGrant::sid), 0);
    // The parents' read for Users stops at them.
    for (const FolderGrant& g : runsParentRights().grants) EXPECT_EQ(g.toChildren, g.sid != "S-1-5-32-545") << g.sid;
}

TEST(PrivateFolder, SidsThatCouldEndADescriptorEntryAreRefused) {
    EXPECT_TRUE(isSidText(kReader));
    for (const std::string bad : {"S-1-5-21-1)(A;;FA;;;WD", "S-1-", "WD", "S-1-5-21-1 ", "s-1-5-18", ""}) {
        EXPECT_FALSE(isSidText(bad)) << bad;
    }
    TempDir base;
    const Result<std::string> made = makeRunFolder(base.path(), "run-1", "S-1-5-21-1)(A;OICI;FA;;;WD");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text(), "SID invalido: S-1-5-21-1)(A;OICI;FA;;;WD");
    EXPECT_FALSE(exists(base / "desinstalador"));
}

// The folders above the run's are created when absent and checked when found;
// one that others may change is never written into, and a run's folder is
// always new.
TEST(PrivateFolder, MadeTrustedBelowTrustedFoldersOnly) {
    TempDir base;
    setUnixMode(base.path(), 0755);
    ASSERT_EQ(untrustedPart(base.path(), TrustOwnUser::Yes), std::nullopt) << "the temporary folder is not trusted";
    const std::string ours = joinPath({base.path(), "desinstalador"});
    const std::string runs = joinPath({ours, "execucoes"});

    const Result<std::string> first = makeRunFolder(base.path(), "20261216-101500-42", kReader);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(*first, runFolderPath(base.path(), "20261216-101500-42"));
    EXPECT_EQ(*first, joinPath({runs, "20261216-101500-42"}));
    EXPECT_EQ(untrustedPart(joinPath({*first, "desinstalador.log"}), TrustOwnUser::Yes), std::nullopt);

    const Result<std::string> again = makeRunFolder(base.path(), "20261216-101500-42", kReader);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "a pasta da execucao ja existe: " + *first);

    for (const std::string name : {"", "..", "a\\b", "a/b", "C:x", "run.1"}) {
        const Result<std::string> bad = makeRunFolder(base.path(), name, kReader);
        ASSERT_FALSE(bad) << name;
        EXPECT_EQ(bad.error().text(), "nome de execucao invalido: " + name);
    }

    for (const std::string& open : {runs, ours}) {
        setUnixMode(open, 0777);
        const Result<std::string> refused = makeRunFolder(base.path(), "20261216-101501-43", kReader);
        ASSERT_FALSE(refused) << open;
        EXPECT_EQ(refused.error().text(), "pasta que outros usuarios podem alterar: " + open);
        EXPECT_FALSE(exists(joinPath({runs, "20261216-101501-43"}))) << open;
        setUnixMode(open, 0755);
    }
}

// Where the usual folders were made first by someone else: a spare folder,
// new under a name nobody could guess each time, trusted as the usual one
// is, and found again by its run's name alone.
TEST(PrivateFolder, ASpareFolderIsNewUnderANameNobodyCouldTakeFirst) {
    TempDir base;
    setUnixMode(base.path(), 0755);
    const std::string squatted = joinPath({base.path(), "desinstalador"});
    makeDirs(squatted);
    setUnixMode(squatted, 0777);
    const std::string run = "20261216-101500-42";
    ASSERT_FALSE(makeRunFolder(base.path(), run, kReader));

    const Result<std::string> first = makeSpareRunFolder(base.path(), run, kReader);
    const Result<std::string> second = makeSpareRunFolder(base.path(), run, kReader);
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_NE(*first, *second);
    const std::string prefix = joinPath({base.path(), "desinstalador-" + run + "-"});
    EXPECT_TRUE(first->starts_with(prefix)) << *first;
    EXPECT_GE(first->size(), prefix.size() + 16) << *first;
    EXPECT_EQ(untrustedPart(joinPath({*first, "desinstalador.log"}), TrustOwnUser::Yes), std::nullopt);
    EXPECT_EQ(listDir(squatted)->size(), 0u);

    // Another run's folder, and a file of the same form, are not this run's.
    ASSERT_TRUE(makeSpareRunFolder(base.path(), "20261216-101500-4", kReader));
    writeText(prefix + "0123456789abcdef", "");
    std::vector<std::string> both = {*first, *second};
    std::ranges::sort(both);
    EXPECT_EQ(spareRunFolders(base.path(), run), both);

    const Result<std::string> bad = makeSpareRunFolder(base.path(), "a\\b", kReader);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "nome de execucao invalido: a\\b");
    const Result<std::string> badSid = makeSpareRunFolder(base.path(), run, "S-1-5-21-1)(A;OICI;FA;;;WD");
    ASSERT_FALSE(badSid);
    EXPECT_EQ(badSid.error().text(), "SID invalido: S-1-5-21-1)(A;OICI;FA;;;WD");
    setUnixMode(squatted, 0755);
}
