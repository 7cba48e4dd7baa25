/*
 * Reads a device's version text and decides whether it is newer than a reference. Both texts are
 * split into dotted numbers and a build text; the numbers decide first and the build only breaks a
 * tie. A text that cannot be parsed makes the answer false.
 */
#include "netsdk/wire/device_version.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util/vtext.h"

namespace NETSDK {
namespace {

struct Version {
    std::vector<long long> numbers;
    std::string build;
};

bool ParseVersion(const std::string& text, Version* version) {
    std::vector<std::string> pieces;
    VELDRA::v_split(text, "-build:", pieces);
    // The number part needs its leading character, dropped below without a check, and at least one
    // more.
    if (pieces.size() != 2 || pieces[0].size() < 2) {
        return false;
    }
    std::vector<std::string> numbers;
    VELDRA::v_split(pieces[0].substr(1), ".", numbers);
    for (const std::string& number : numbers) {
        // A piece that does not start with a number counts as 0.
        version->numbers.push_back(std::strtoll(number.c_str(), nullptr, 10));
    }
    version->build = pieces[1];
    return true;
}

long long NumberAt(const Version& version, size_t index) {
    return index < version.numbers.size() ? version.numbers[index] : 0;
}

}  // namespace

std::string VersionText(const NetDeviceInfo& device) {
    return std::string(device.version, strnlen(device.version, sizeof device.version));
}

bool IsNewerThan(const std::string& device, const std::string& reference) {
    Version mine;
    Version theirs;
    if (!ParseVersion(device, &mine) || !ParseVersion(reference, &theirs)) {
        return false;
    }
    const size_t count = std::max(mine.numbers.size(), theirs.numbers.size());
    for (size_t i = 0; i < count; ++i) {
        // The first difference decides, by value and not as text: 1.0.10 is newer than 1.0.4, and
        // 1.0.4 equals 1.0.4.0.
        if (NumberAt(mine, i) != NumberAt(theirs, i)) {
            return NumberAt(mine, i) > NumberAt(theirs, i);
        }
    }
    constexpr size_t kBuildDigits = 8;
    if (mine.build.size() < kBuildDigits || theirs.build.size() < kBuildDigits) {
        return false;
    }
    // Digits of equal count sort as text in numeric order. Builds 20250717120000 and
    // 20250717000000 share their first eight, so neither is newer.
    return std::memcmp(mine.build.data(), theirs.build.data(), kBuildDigits) > 0;
}

}  // namespace NETSDK
