#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/paths.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/system.h"

namespace fs = std::filesystem;

namespace {

// Build folders are Unix paths; under Wine they are reached through drive Z:.
std::string platformPath(const std::string& unixPath) {
    const std::string clean = cleanPath(unixPath);
    if (clean.find(':') == std::string::npos && !clean.empty() && clean[0] == '\\') return "Z:" + clean;
    return clean;
}

std::string exeName(const std::string& name) { return onWindows() ? name + ".exe" : name; }

// The logger may write from several threads.
std::mutex captureMu;

}  // namespace

bool onWindows() { return cleanPath("/") == "\\"; }

fs::path fsPath(const std::string& path) { return fs::path(std::u8string(path.begin(), path.end())); }

std::string programPath() { return platformPath(joinPath({DESINSTALADOR_BIN_DIR, exeName("desinstalador")})); }

std::string helperPath(const std::string& name) {
    return platformPath(joinPath({DESINSTALADOR_BIN_DIR, "helpers", exeName(name)}));
}

std::string sourcePath(const std::string& relative) {
    return platformPath(joinPath({DESINSTALADOR_SOURCE_DIR, relative}));
}

std::string buildPath(const std::string& relative) { return platformPath(joinPath({DESINSTALADOR_BIN_DIR, relative})); }

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "desinstalador-test-";
    if (info) name += std::string(info->name()).substr(0, 40) + "-";
    name += std::to_string(std::random_device{}()) + "-" + std::to_string(counter++);
    for (char& c : name) {
        if (c == '/' || c == '\\') c = '_';
    }
    path_ = joinPath({tempDir(), name});
    fs::create_directories(fsPath(path_));
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(fsPath(path_), ec);
}

std::string TempDir::operator/(const std::string& name) const { return joinPath({path_, name}); }

std::string keptReportPath(const std::string& name) {
    const std::string folder = platformPath(joinPath({DESINSTALADOR_BIN_DIR, "reports"}));
    fs::create_directories(fsPath(folder));
    return joinPath({folder, name + ".json"});
}

void makeDirs(const std::string& path) { fs::create_directories(fsPath(path)); }

void writeText(const std::string& path, const std::string& content) {
    std::ofstream f(fsPath(path), std::ios::binary | std::ios::trunc);
    f << content;
    ASSERT_TRUE(f.good()) << "could not write " << path;
}

std::string readText(const std::string& path) {
    std::ifstream f(fsPath(path), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(fsPath(path), ec));
}

bool waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        sleepFor(std::chrono::milliseconds(10));
    }
    return false;
}

bool waitForText(const std::string& path, const std::string& marker) {
    return waitUntil([&] { return exists(path) && readText(path).find(marker) != std::string::npos; });
}

std::string fileName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

std::string copyHelper(const std::string& helper, const std::string& to) {
    fs::copy_file(fsPath(helperPath(helper)), fsPath(to));
    return to;
}

std::vector<std::pair<std::string, std::optional<std::string>>> isolatedRoots(const std::string& folder) {
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ALLUSERSPROFILE", "PROGRAMDATA",
                             "APPDATA", "LOCALAPPDATA", "USERPROFILE", "PUBLIC"}) {
        env.emplace_back(name, folder);
    }
    env.emplace_back("DESINSTALADOR_HOSTS", joinPath({folder, "hosts"}));
    return env;
}

std::vector<std::string> messages(const std::string& out) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        lines.push_back(line.size() >= 21 && line.substr(19, 2) == "  " ? line.substr(21) : "?" + line);
        start = end + 1;
    }
    return lines;
}

std::string capturedOut, capturedErr;

void captureOut(std::string_view s) {
    const std::lock_guard<std::mutex> lock(captureMu);
    capturedOut += s;
}

void captureErr(std::string_view s) {
    const std::lock_guard<std::mutex> lock(captureMu);
    capturedErr += s;
}

void clearCaptured() {
    const std::lock_guard<std::mutex> lock(captureMu);
    capturedOut.clear();
    capturedErr.clear();
}

std::vector<std::string> loggedLines;

void recordLine(std::string_view line) { loggedLines.emplace_back(line); }

std::string pathListSeparator() { return onWindows() ? ";" : ":"; }

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)), old_(getEnv(name_)) {
    setEnv(name_, value);
}

ScopedEnv::ScopedEnv(std::string name) : name_(std::move(name)), old_(getEnv(name_)) { unsetEnv(name_); }

ScopedEnv::~ScopedEnv() {
    if (old_.empty()) unsetEnv(name_);
    else setEnv(name_, old_);
}

ScopedCurrentDir::ScopedCurrentDir(const std::string& dir) : old_(fs::current_path()) {
    fs::current_path(fsPath(dir));
}

ScopedCurrentDir::~ScopedCurrentDir() {
    std::error_code ec;
    fs::current_path(old_, ec);
}

std::string targetsWithoutRegistry(const TempDir& tmp) {
    const std::string path = tmp / "alvos.json";
    writeText(path, R"({"uninstallerGuids": ["{00000000-0000-0000-0000-00000000E2E0}"], "registryKeys": [],)"
                    R"( "registryDisplayNamePatterns": [], "registryTavrekSubkeys": []})");
    return path;
}

std::string lengthPrefixed(const std::vector<std::string>& texts) {
    std::string s;
    for (const std::string& t : texts) s += std::to_string(t.size()) + ":" + t + "\n";
    return s;
}

std::string randomHex(int digits) {
    std::random_device rd;
    std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
    std::string s;
    for (int i = 0; i < digits; ++i) s += "0123456789ABCDEF"[gen() % 16];
    return s;
}

const procInfo* findPid(const std::vector<procInfo>& list, std::uint32_t pid) {
    for (const procInfo& p : list) {
        if (p.PID == pid) return &p;
    }
    return nullptr;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (const auto entries = listDir(folder)) {
        for (const DirEntry& e : *entries) names.push_back(e.name);
    }
    return names;
}

std::string utf16File(const std::string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t u : utf8ToUtf16(text)) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    return bytes;
}
