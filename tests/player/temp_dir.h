// A fresh folder under the temporary folder, removed with its files when the
// test ends, and whole files as text.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/files.h"

namespace player_test {

using TempDir = test_support::TempDir;

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace player_test
