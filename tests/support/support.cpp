#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "paths.h"
#include "platform/system.h"

namespace fs = std::filesystem;

namespace {

// Build folders are Unix paths; under Wine they are reached through drive Z:.
std::string platformPath(const std::string& unixPath) {
    const std::string clean = cleanPath(unixPath);
    if (clean.find(':') == std::string::npos && !clean.empty() && clean[0] == '\\') return "Z:" + clean;
    return clean;
}

fs::path fsPath(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string exeName(const std::string& name) {
    return cleanPath("/") == "\\" ? name + ".exe" : name;
}

}  // namespace

std::string programPath() { return platformPath(joinPath({DESINSTALADOR_BIN_DIR, exeName("desinstalador")})); }

std::string helperPath(const std::string& name) {
    return platformPath(joinPath({DESINSTALADOR_BIN_DIR, "helpers", exeName(name)}));
}

std::string sourcePath(const std::string& relative) {
    return platformPath(joinPath({DESINSTALADOR_SOURCE_DIR, relative}));
}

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

std::vector<std::pair<std::string, std::optional<std::string>>> isolatedRoots(const std::string& folder) {
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ALLUSERSPROFILE", "PROGRAMDATA",
                             "APPDATA", "LOCALAPPDATA", "USERPROFILE", "PUBLIC"}) {
        env.emplace_back(name, folder);
    }
    env.emplace_back("DESINSTALADOR_HOSTS", joinPath({folder, "hosts"}));
    return env;
}

std::string pathListSeparator() { return cleanPath("/") == "\\" ? ";" : ":"; }

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)), old_(getEnv(name_)) {
    setEnv(name_, value);
}

ScopedEnv::~ScopedEnv() {
    if (old_.empty()) unsetEnv(name_);
    else setEnv(name_, old_);
}
