// A folder of a test below the build folder, whose folders are usually root's
// and writable by nobody else, unlike the temporary folder; removed with what
// it holds at the end (links inside removed, never followed).
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

class BuildFolder {
public:
    explicit BuildFolder(const std::string& prefix) {
        std::string pattern = std::string(DESINSTALADOR_BIN_DIR) + "/" + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
        ::chmod(path_.c_str(), 0755);
    }
    ~BuildFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    BuildFolder(const BuildFolder&) = delete;
    BuildFolder& operator=(const BuildFolder&) = delete;
    // Empty when it could not be made.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
