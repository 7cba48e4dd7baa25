// Every test program keeps its temporary files in a folder of its own: while
// its tests run, TMPDIR names that folder, for the program and for every
// process it starts, and the folder goes with whatever is left in it once
// they are done. Linked into each test program (lumo_test).
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

class PrivateTempFolder final : public testing::Environment {
public:
    void SetUp() override {
        const char* outer = getenv("TMPDIR");
        if (outer) {
            outer_ = outer;
        }
        // A short name: the tests make their configuration folders below it,
        // and fontconfig 2.14 leaks as it reads its configuration from one
        // of 93 characters or more.
        std::string pattern = std::string(outer && *outer ? outer : "/tmp") + "/lumo-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "no temporary folder in " << pattern;
        folder_ = pattern;
        setenv("TMPDIR", folder_.c_str(), 1);
    }

    void TearDown() override {
        if (folder_.empty()) {
            return;
        }
        if (outer_) {
            setenv("TMPDIR", outer_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        // On a network share a file just closed may stay busy for a moment.
        std::error_code error;
        for (int wait_ms = 10; wait_ms <= 1280; wait_ms *= 2) {
            std::filesystem::remove_all(folder_, error);
            if (error != std::errc::device_or_resource_busy) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        }
        EXPECT_FALSE(error) << folder_ << " stays: " << error.message();
    }

private:
    std::optional<std::string> outer_;
    std::string folder_;
};

[[maybe_unused]] const testing::Environment* const kPrivateTempFolder =
    testing::AddGlobalTestEnvironment(new PrivateTempFolder);

}  // namespace
