// A private home for one control test: a fresh temporary folder that holds
// the local application-data folder ($XDG_DATA_HOME, so the settings folder
// is <temp>/data/OlvPlayerV4) and the module folder (<temp>/module, where
// "language.ini" lies). Removed with its files when the test ends, and
// $XDG_DATA_HOME is put back as it was.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "control/base/olv_player_app.h"
#include "platform/base/paths.h"
#include "tests/support/scoped_env.h"

namespace control_test {

class TempHome {
public:
    TempHome() {
        std::string pattern = platform::TempFolder() + "/control-test-XXXXXX";
        root_ = mkdtemp(pattern.data()) ? pattern : std::string();
        std::filesystem::create_directories(module_folder());
        data_home_.Put((root_ + "/data").c_str());
    }
    ~TempHome() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& root() const { return root_; }
    std::string settings_folder() const { return root_ + "/data/OlvPlayerV4"; }
    std::string module_folder() const { return root_ + "/module"; }
    std::string settings_file(const std::string& name) const {
        return settings_folder() + "/" + name;
    }

private:
    std::string root_;
    test_support::ScopedEnv data_home_{"XDG_DATA_HOME", nullptr};
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Output and exit status of a shell command.
struct CommandResult {
    int status = -1;
    std::string output;
};

inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            result.output.append(buffer, n);
        }
        result.status = pclose(pipe);
    }
    return result;
}

}  // namespace control_test
