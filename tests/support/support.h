// What the tests share: the programs of the build, temporary folders, and
// starting a program with its own environment, input and captured output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process_table.h"

// The build under test is the Windows one (its tests run under Wine).
bool onWindows();

// A UTF-8 path of ours as the standard library's path.
std::filesystem::path fsPath(const std::string& path);

// The program under test and the helper programs, as paths of this platform.
std::string programPath();
std::string helperPath(const std::string& name);
// A file of the source tree (test data), as a path of this platform.
std::string sourcePath(const std::string& relative);
// A path below the build folder (made files such as the test certificates).
std::string buildPath(const std::string& relative);

// A fresh folder under the temporary folder, removed with all its contents
// at the end (links inside are removed, never followed).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() joined with the platform's separator.
    std::string operator/(const std::string& name) const;

private:
    std::string path_;
};

// Where a test keeps a copy of a report the program wrote, for the checks
// that run after the test programs (schema, fleet summary); the folder is
// created.
std::string keptReportPath(const std::string& name);

// A target file whose registry lists match nothing, so that a run leaves the
// registry of the test prefix alone; written in the folder as alvos.json.
std::string targetsWithoutRegistry(const TempDir& tmp);

// Texts as records "<length>:<text>\n", one per text: how the helper
// programs print what they were given, blanks and all.
std::string lengthPrefixed(const std::vector<std::string>& texts);

// `digits` random upper-case hexadecimal digits: names no other run uses.
std::string randomHex(int digits);

// The process of that PID in a snapshot, or null.
const procInfo* findPid(const std::vector<procInfo>& list, std::uint32_t pid);

// The names in a folder, in listing order; none when it cannot be listed.
std::vector<std::string> namesIn(const std::string& folder);

// A text as the Task Scheduler writes its files: UTF-16 with a byte-order mark.
std::string utf16File(const std::string& text);

void makeDirs(const std::string& path);
void writeText(const std::string& path, const std::string& content);
std::string readText(const std::string& path);
bool exists(const std::string& path);

// Polls `done` for up to 30 s.
bool waitUntil(const std::function<bool()>& done);
// Whether `marker` shows in the file at `path` within 30 s.
bool waitForText(const std::string& path, const std::string& marker);

// The last element of a path, after its last "/" or "\".
std::string fileName(const std::string& path);
// A copy of a helper program at `to`: the same program under another image
// name. Returns `to`.
std::string copyHelper(const std::string& helper, const std::string& to);

struct SpawnOptions {
    // Variables set (a value) or removed (nullopt) for the child only.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::string input;        // standard input, closed after it
    bool limited = false;     // Windows: the limited linked token; POSIX: user nobody
    std::string cwd;          // the child's current folder; empty: ours
    // Called on a thread of its own once the child runs, before its input is
    // written: a test that interrupts or ends the run half-way.
    std::function<void(std::uint32_t pid)> whileRunning;
};

struct SpawnResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the program to its end; standard output and error captured apart.
SpawnResult spawnProgram(const std::string& exe, const std::vector<std::string>& args,
                         const SpawnOptions& opts = {});

// Ends a process at once, as an agent's time limit does (SIGKILL,
// TerminateProcess).
void killProcess(std::uint32_t pid);

// A program left running (a look-alike process); killed when dropped.
class ChildProcess {
public:
    ChildProcess(const std::string& exe, const std::vector<std::string>& args, const SpawnOptions& opts = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    std::uint32_t pid() const { return pid_; }
    bool running();
    void kill();

private:
    std::uint32_t pid_ = 0;
    std::intptr_t handle_ = 0;
};

// Every folder root and the hosts file the program reads, pointed into
// `folder` (which may stay empty), so that a run sees nothing of the machine.
std::vector<std::pair<std::string, std::optional<std::string>>> isolatedRoots(const std::string& folder);

// The console lines of a log without their time stamps ("YYYY-MM-DD HH:MM:SS  ").
// A line without one comes out with "?" in front, so it never passes for a
// message.
std::vector<std::string> messages(const std::string& out);

// Console sinks for a Logger (NewLogger(path, captureOut, captureErr)): what it
// writes to standard output and error collects in capturedOut and capturedErr,
// which a test clears before it starts.
extern std::string capturedOut, capturedErr;
void captureOut(std::string_view s);
void captureErr(std::string_view s);
void clearCaptured();
// A console sink that keeps each write as one entry of loggedLines, which a
// test clears before it starts.
extern std::vector<std::string> loggedLines;
void recordLine(std::string_view line);

// The separator of PATH entries on this platform.
std::string pathListSeparator();

// Sets a variable of this process for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value);
    // Removes the variable for the test.
    explicit ScopedEnv(std::string name);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_, old_;
};

// Sets a folder's Unix mode (0777: every user may change it), from the Linux
// side under Wine, whose security descriptors follow the mode.
void setUnixMode(const std::string& path, unsigned mode);

// The current folder changed for one test and put back.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::string& dir);
    ~ScopedCurrentDir();
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    std::filesystem::path old_;
};

// A program of ours standing in for a system tool ("taskkill",
// "powershell.exe") where the program under test looks for it, while this
// object lives: natively in a folder put first on PATH; under Wine in the
// test prefix's system folder, the original kept aside and put back (the
// prefix's wine-run makes Wine start our copy rather than its built-in one).
class SystemToolStandIn {
public:
    SystemToolStandIn(const std::string& helper, const std::string& tool);
    ~SystemToolStandIn();
    SystemToolStandIn(const SystemToolStandIn&) = delete;
    SystemToolStandIn& operator=(const SystemToolStandIn&) = delete;
    // Where the stand-in is.
    const std::string& path() const { return path_; }

private:
    TempDir bin_;
    std::string path_, aside_;
    std::optional<ScopedEnv> env_;  // natively: PATH
};
