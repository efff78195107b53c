#include "logon_values.h"

#include <gtest/gtest.h>

#include "base/paths.h"
#include "mem_registry.h"

namespace {

const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kRun32 = "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kRunOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const std::string kApproved = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved";
const std::string kSid = "S-1-5-21-11-22-33-1002";

}  // namespace

// The value goes with its mirror of the same name in the key of its view;
// other values, and the mirrors of other names, stay. A value's name may
// hold "\": the key is told by where a logon key ends.
TEST(LogonValues, RemovedWithTheMirrorOfTheirView) {
    MemRegistry reg;
    reg.add(Hive::LocalMachine, kRun32).values["a\\b"] = "corvimbra-tavrek.exe";
    reg.add(Hive::LocalMachine, kApproved + "\\Run32").values["a\\b"] = "on";
    reg.add(Hive::LocalMachine, kApproved + "\\Run").values["a\\b"] = "another entry's";
    reg.add(Hive::CurrentUser, kRunOnce).values["x"] = "corvimbra-tavrek.exe";
    reg.add(Hive::CurrentUser, kApproved + "\\Run").values["x"] = "a Run value's, not RunOnce's";

    const std::vector<LogonValue> machine = readLogonValues(reg, {Hive::LocalMachine, "", "HKLM"});
    ASSERT_EQ(machine, (std::vector<LogonValue>{{"HKLM\\" + kRun32 + "\\a\\b", "corvimbra-tavrek.exe"}}));
    ASSERT_TRUE(deleteLogonValue(reg, {CandidateKind::Regvalue, machine[0].path, ""}));
    ASSERT_TRUE(deleteLogonValue(reg, {CandidateKind::Regvalue, "hkcu\\" + kRunOnce + "\\x", ""}));
    EXPECT_EQ(reg.deleted, (std::vector<std::string>{"HKLM\\" + kRun32 + "\\a\\b", "HKLM\\" + kApproved + "\\Run32\\a\\b",
                                                     "HKCU\\" + kRunOnce + "\\x"}));
    EXPECT_TRUE(reg.find(Hive::LocalMachine, kApproved + "\\Run")->values.contains("a\\b"));
    EXPECT_TRUE(reg.find(Hive::CurrentUser, kApproved + "\\Run")->values.contains("x"));

    // Anything but a value of a logon key is refused, the key's own path too.
    for (const std::string& path : {std::string("HKLM\\Software\\Outro\\x"), "HKLM\\" + kRun, "HKLM\\" + kRun + "Extra\\x", std::string("HKLM")}) {
        const Status s = deleteLogonValue(reg, {CandidateKind::Regvalue, path, ""});
        EXPECT_FALSE(s) << path;
    }
    // A value that cannot be deleted is a failure, with the key's own text.
    reg.add(Hive::LocalMachine, kRun).values["y"] = "x";
    reg.add(Hive::LocalMachine, kRun).failDelete = true;
    EXPECT_FALSE(deleteLogonValue(reg, {CandidateKind::Regvalue, "HKLM\\" + kRun + "\\y", ""}));
}

// A user who is not logged on: the hive is loaded for the deletion and
// unloaded after it, the change kept in the file.
TEST(LogonValues, AnotherUsersHiveIsLoadedForTheDeletion) {
    MemRegistry reg;
    const std::string folder = cleanPath("/p/joao");
    reg.add(Hive::LocalMachine, std::string(kProfileList) + "\\" + kSid).values["ProfileImagePath"] = folder;
    MemKey& file = reg.hiveFile(joinPath({folder, "NTUSER.DAT"}));
    file.add(kRun).values["Assinador"] = "corvimbra-tavrek.exe";
    file.add(kApproved + "\\Run").values["Assinador"] = "on";
    file.add(kRun).values["Outro"] = "notepad.exe";

    ASSERT_TRUE(deleteLogonValue(reg, {CandidateKind::Regvalue, "HKU\\" + kSid + "\\" + kRun + "\\Assinador", ""}));
    const std::string ours = std::string(kLoadedHivePrefix) + kSid;
    EXPECT_EQ(reg.hiveLog, (std::vector<std::string>{"load " + ours + " " + joinPath({folder, "NTUSER.DAT"}),
                                                     "unload " + ours}));
    MemKey& after = reg.hiveFile(joinPath({folder, "NTUSER.DAT"}));
    EXPECT_FALSE(after.findPath(kRun)->values.contains("Assinador"));
    EXPECT_FALSE(after.findPath(kApproved + "\\Run")->values.contains("Assinador"));
    EXPECT_TRUE(after.findPath(kRun)->values.contains("Outro"));
}

// Another user's StartUp shortcut: its mirror value, read while the hive was
// loaded, becomes a candidate named under the user's SID, and is deleted
// through the hive like their logon values.
TEST(LogonValues, AnotherUsersStartUpMirrorGoesWithTheShortcut) {
    MemRegistry reg;
    const std::string folder = cleanPath("/p/joao");
    reg.add(Hive::LocalMachine, std::string(kProfileList) + "\\" + kSid).values["ProfileImagePath"] = folder;
    MemKey& file = reg.hiveFile(joinPath({folder, "NTUSER.DAT"}));
    file.add(kApproved + "\\StartupFolder").values["Assinador.lnk"] = "on";
    file.add(kApproved + "\\StartupFolder").values["Outro.lnk"] = "on";

    const std::string startUp = joinPath({folder, "Programs", "StartUp"});
    const StartupMirror mirror{startUp, startupMirrorKey(userView({}, kSid)), {"Assinador.lnk", "Outro.lnk"}};
    const std::vector<Candidate> found = startupMirrorCandidates(
        {{CandidateKind::File, joinPath({startUp, "ASSINADOR.LNK"}), "atalho"},
         {CandidateKind::File, joinPath({folder, "Programs", "Outro.lnk"}), "atalho"},
         {CandidateKind::Dir, joinPath({startUp, "Outro.lnk"}), "grupo"}},
        mirror);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Path, "HKU\\" + kSid + "\\" + kApproved + "\\StartupFolder\\Assinador.lnk");
    // A shortcut kept by the Program Files rule (a link into it) keeps its value too.
    const std::vector<Candidate> kept = startupMirrorCandidates(
        {{CandidateKind::File, joinPath({startUp, "Assinador.lnk"}), "atalho", false, true}}, mirror);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].ProgramFiles);
    EXPECT_FALSE(kept[0].UserData);
    ASSERT_TRUE(deleteLogonValue(reg, found[0]));
    MemKey& after = reg.hiveFile(joinPath({folder, "NTUSER.DAT"}));
    EXPECT_FALSE(after.findPath(kApproved + "\\StartupFolder")->values.contains("Assinador.lnk"));
    EXPECT_TRUE(after.findPath(kApproved + "\\StartupFolder")->values.contains("Outro.lnk"));
}
