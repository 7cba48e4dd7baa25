// Files and commands as the test suites use them: a private temporary
// folder, whole files, the committed fixtures, and shell commands whose
// output the tests compare with (ffmpeg and the like, as independent peers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// A fresh folder under the temporary folder, removed with its files when the
// test ends.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The names of a folder's entries, sorted; empty when it cannot be read.
std::vector<std::string> filesIn(const std::string& folder);
// The whole file; empty when it cannot be read.
std::vector<uint8_t> readFile(const std::string& path);
// The file's text; nothing when it cannot be opened (not there, say).
std::optional<std::string> textIfThere(const std::string& path);
// tests/fixtures/<folder>/<name>.
std::string fixturePath(const std::string& folder, const std::string& name);
// The checksums of a fixture's .md5 file (lines of a picture index and an
// MD5 in hex), in their order.
std::vector<std::string> readMd5List(const std::string& path);
// The MD5 of the bytes in lower-case hex.
std::string md5Hex(const uint8_t* data, size_t size);
// Runs a shell command and gives its standard output; *succeeded tells
// whether it ran and exited with 0.
std::string runCommand(const std::string& command, bool* succeeded = nullptr);
// The standard output of a command that must succeed (an independent peer
// such as ffmpeg); a failure fails the test.
std::vector<uint8_t> commandOutput(const std::string& command);

}  // namespace test_support
