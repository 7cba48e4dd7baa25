/*
 * Gives tests a scratch folder, whole-file reads, fixture paths, MD5 text and shell commands.
 * Files that cannot be read give an empty result or no value instead of failing the test. A
 * failing command does fail it when run through the wrapper that returns bytes, which relies on
 * the plain runner for both output and status.
 */
#include "tests/support/files.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/base/paths.h"

extern "C" {
#include <libavutil/md5.h>
}

namespace test_support {

TempDir::TempDir() {
    std::string pattern = platform::TempFolder() + "/lumo-test-XXXXXX";
    // mkdtemp replaces the X's in place, so on success pattern itself holds the folder's name; on
    // failure the path is left empty.
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // When the folder can't be opened, the iterator starts at the end and the loop is skipped.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::optional<std::string> textIfThere(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Tells a missing file from an empty one, which gives an empty string.
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string fixturePath(const std::string& folder, const std::string& name) {
    return std::string(LUMO_SOURCE_DIR) + "/tests/fixtures/" + folder + "/" + name;
}

std::vector<std::string> readMd5List(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> sums;
    int index = 0;
    std::string sum;
    // Ends at the first pair that doesn't parse; the index is only read to step over it.
    while (in >> index >> sum) {
        sums.push_back(sum);
    }
    return sums;
}

std::string md5Hex(const uint8_t* data, size_t size) {
    uint8_t digest[16];
    av_md5_sum(digest, data, static_cast<int>(size));
    std::ostringstream text;
    for (uint8_t b : digest) {
        static const char* const kHex = "0123456789abcdef";
        text << kHex[b >> 4] << kHex[b & 15];
    }
    return text.str();
}

std::string runCommand(const std::string& command, bool* succeeded) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (succeeded) {
            *succeeded = false;
        }
        return output;
    }
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        output.append(chunk, n);
    }
    // Waits for the shell to end; the exit code means something only if it exited normally, hence
    // WIFEXITED before WEXITSTATUS.
    const int status = pclose(pipe);
    if (succeeded) {
        *succeeded = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return output;
}

std::vector<uint8_t> commandOutput(const std::string& command) {
    bool succeeded = false;
    const std::string output = runCommand(command, &succeeded);
    // Not fatal: the output collected so far is still returned.
    EXPECT_TRUE(succeeded) << command;
    return std::vector<uint8_t>(output.begin(), output.end());
}

}  // namespace test_support
