// The removal under Windows (Wine in this build): files held open by another
// process, the restart registration as the registry keeps it, Unix links.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "paths.h"
#include "platform/deletion.h"
#include "platform/files.h"
#include "platform/win.h"
#include "remove.h"
#include "remove_fixture.h"
#include "support.h"

using namespace removetest;

namespace {

bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Another process holding the file open with share mode 0: deleting it gives
// a sharing violation until the holder ends. With shareDelete the deletion is
// accepted but waits for the holder, so the file's folder cannot go yet.
class HeldFile {
public:
    HeldFile(const std::string& path, const std::string& marker, bool shareDelete = false)
        : holder_(helperPath("hold_file"), args(created(path), marker, shareDelete)),
          held_(waitFor([&] { return exists(marker); })) {}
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

using UnixNameFn = char*(CDECL*)(LPCWSTR);

// The Unix path of a path of this program; empty unless it runs under Wine.
std::string unixPath(const std::string& path) {
    static const auto toUnix = reinterpret_cast<UnixNameFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) return {};
    char* p = toUnix(wide(path).c_str());
    if (!p) return {};
    std::string s(p);
    HeapFree(GetProcessHeap(), 0, p);
    return s;
}

// Runs a Unix tool: Wine starts a Unix program named by its Z: path, but
// gives no handle to wait on, so the caller watches for its effect.
bool runUnix(const std::wstring& tool, const std::vector<std::string>& args) {
    std::wstring cmd = L"Z:\\bin\\" + tool;
    for (const std::string& a : args) cmd += L" \"" + wide(a) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    return true;
}

// A Unix symbolic link, as a Wine prefix holds them; removed again at the
// end of the test with the Unix tool, the only safe way to remove one.
class UnixLink {
public:
    UnixLink(const std::string& target, const std::string& link) : link_(link), unixLink_(unixPath(link)) {
        made_ = !unixLink_.empty() && runUnix(L"ln", {"-s", unixPath(target), unixLink_}) &&
                waitFor([&] { return GetFileAttributesW(wide(link_).c_str()) != INVALID_FILE_ATTRIBUTES; });
    }
    ~UnixLink() {
        if (made_ && runUnix(L"rm", {"-f", unixLink_})) {
            waitFor([&] { return GetFileAttributesW(wide(link_).c_str()) == INVALID_FILE_ATTRIBUTES; });
        }
    }
    bool made() const { return made_; }

private:
    std::string link_, unixLink_;
    bool made_ = false;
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

TEST_F(RemoveWindows, HeldFileIsRetriedThenRegisteredForRestart) {
    const std::string path = dir / "corvimbra-tavrek.exe";
    HeldFile held(path, dir / "held.marker");
    ASSERT_TRUE(held.held());

    const RemoveOutcome out = removeFilesystem(path);
    EXPECT_TRUE(out.registered);
    EXPECT_FALSE(out.error);
    EXPECT_EQ(pauses, kFullSchedule);
    EXPECT_EQ(renames.added(), std::vector<std::string>{"\\??\\" + path});
    EXPECT_TRUE(exists(path));
}

// Every other entry goes; the held file and the folders above it stay, and
// what stays is registered entries first, so the restart can empty each
// folder before it deletes it.
TEST_F(RemoveWindows, HeldFileInATreeLeavesOnlyItsFoldersAndRegistersThemInOrder) {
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
    EXPECT_TRUE(s.error().text().starts_with("DeleteFileW " + heldPath + ": ")) << s.error().text();
    auto left = listDir(tree);
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ((*left)[0].name, "m-sub");
    auto inner = listDir(joinPath({tree, "m-sub"}));
    ASSERT_TRUE(inner);
    ASSERT_EQ(inner->size(), 1u);
    EXPECT_EQ((*inner)[0].name, "held.jar");

    const RemoveOutcome out = removeFilesystem(tree);
    EXPECT_TRUE(out.registered);
    EXPECT_EQ(pauses, kFullSchedule);
    EXPECT_EQ(renames.added(), (std::vector<std::string>{"\\??\\" + heldPath, "\\??\\" + joinPath({tree, "m-sub"}) + "\\",
                                                         "\\??\\" + tree + "\\"}));
}

// A folder that resists for any other reason than a lock is registered at
// once, without a pause.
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
    EXPECT_TRUE(out.registered);
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(renames.added(), (std::vector<std::string>{"\\??\\" + heldPath, "\\??\\" + tree + "\\"}));
}

// The one test that waits the real pauses: about eight seconds.
TEST_F(RemoveWindowsRealSleep, LockedCandidateWaitsTheScheduleAndIsCountedForRestart) {
    const std::string tree = dir / "Corvimbra Tavrek";
    makeDirs(tree);
    writeText(joinPath({tree, "app.jar"}), "x");
    const std::string heldPath = joinPath({tree, "corvimbra-tavrek.exe"});
    HeldFile held(heldPath, dir / "held.marker");
    ASSERT_TRUE(held.held());

    const Candidate c{"dir", tree, "", false, false};
    const auto start = std::chrono::steady_clock::now();
    const RemoveResult r = RemoveAll({c}, nullptr, {false, false}, log, {});
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(r.PendingReboot, 1);
    EXPECT_EQ(r.Removed, 0);
    EXPECT_TRUE(r.Failed.empty());
    EXPECT_FALSE(r.AnyFailure);
    EXPECT_GE(waited, std::chrono::milliseconds(8250));
    EXPECT_EQ(messages(capturedErr),
              std::vector<std::string>{"[AVISO] nao foi possivel remover agora; agendado para o proximo reboot "
                                       "(RNF-04): dir: " + tree});
    EXPECT_EQ(messages(capturedOut), std::vector<std::string>{});
    EXPECT_EQ(renames.added(), (std::vector<std::string>{"\\??\\" + heldPath, "\\??\\" + tree + "\\"}));
    EXPECT_FALSE(exists(joinPath({tree, "app.jar"})));
}

// A NUL would end the wide text early and register another path; a relative
// path would be taken from the current folder.
TEST_F(RemoveWindows, RegistrationRefusesPathsThatNameSomethingElse) {
    makeDirs(dir / "a");
    const std::string cut = (dir / "a") + std::string(1, '\0') + "b";
    EXPECT_FALSE(scheduleDeleteOnReboot(cut));
    EXPECT_FALSE(scheduleDeleteOnReboot("relative-folder"));
    EXPECT_EQ(renames.added(), std::vector<std::string>{});
}

// Wine shows a Unix symbolic link to a folder as a reparse point of tag 0,
// and deletes through it: such a link stays, its target is never touched, and
// nothing is registered that the restart might delete through it.
TEST_F(RemoveWindows, UnixLinksStayAndTheirTargetsAreUntouched) {
    if (unixPath(dir.path()).empty()) GTEST_SKIP() << "Unix links exist only under Wine";
    const std::string outside = dir / "outside";
    makeDirs(joinPath({outside, "inner"}));
    writeText(joinPath({outside, "inner", "keep.txt"}), "mine");
    const std::string emptyOutside = dir / "empty-outside";
    makeDirs(emptyOutside);
    const std::string tree = dir / "tree";
    makeDirs(joinPath({tree, "sub"}));
    writeText(joinPath({tree, "a.txt"}), "x");
    writeText(joinPath({tree, "sub", "b.txt"}), "x");
    UnixLink toFolder(outside, joinPath({tree, "sub", "to-outside"}));
    UnixLink toEmpty(emptyOutside, joinPath({tree, "to-empty"}));
    const std::string rootLink = dir / "root-link";
    UnixLink asRoot(outside, rootLink);
    ASSERT_TRUE(toFolder.made() && toEmpty.made() && asRoot.made());

    const Status s = removeTree(tree);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().systemCode(), std::uint32_t(ERROR_REPARSE_TAG_INVALID));
    EXPECT_FALSE(exists(joinPath({tree, "a.txt"})));
    EXPECT_FALSE(exists(joinPath({tree, "sub", "b.txt"})));
    const Status s2 = removeTree(rootLink);
    ASSERT_FALSE(s2);
    EXPECT_EQ(s2.error().systemCode(), std::uint32_t(ERROR_REPARSE_TAG_INVALID));

    const std::vector<Candidate> cs = {{"dir", tree, "", false, false}, {"dir", rootLink, "", false, false}};
    const RemoveResult r = RemoveAll(cs, nullptr, {true, true}, log, {});
    EXPECT_EQ(r.Failed, cs);
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(renames.added(), std::vector<std::string>{});

    EXPECT_EQ(readText(joinPath({outside, "inner", "keep.txt"})), "mine");
    EXPECT_TRUE(exists(emptyOutside));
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
