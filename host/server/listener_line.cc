/*
 * Writes and reads back one fixed line format, with kStart and kEnd shared by both directions so
 * that a change to either reaches both.
 */
#include "host/server/listener_line.h"

#include <charconv>

namespace {

constexpr std::string_view kStart = "listener started at";
constexpr std::string_view kEnd = "..";

}  // namespace

std::string ListenerLine(std::string_view label, std::string_view address, uint16_t port) {
    std::string line(kStart);
    if (!label.empty()) {
        line += " (" + std::string(label) + ")";
    }
    return line + ": " + std::string(address) + ":" + std::to_string(port) + std::string(kEnd);
}

// label and port are written only on success.
bool ParseListenerLine(std::string_view line, std::string* label, uint16_t* port) {
    if (!line.starts_with(kStart) || !line.ends_with(kEnd)) {
        return false;
    }
    line.remove_prefix(kStart.size());
    line.remove_suffix(kEnd.size());
    std::string_view name;
    if (line.starts_with(" (")) {
        const size_t close = line.find("): ");
        if (close == std::string_view::npos) {
            return false;
        }
        name = line.substr(2, close - 2);
        line.remove_prefix(close + 1);
    }
    // The last colon, since an IPv6 address such as ::1 has colons of its own.
    const size_t colon = line.rfind(':');
    if (!line.starts_with(": ") || colon == std::string_view::npos || colon < 2) {
        return false;
    }
    const std::string_view number = line.substr(colon + 1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole of number must be digits: "80x" stops early, and an empty number or 65536 fails
    // too.
    if (error != std::errc() || end != number.data() + number.size() || value > 65535) {
        return false;
    }
    *label = name;
    *port = uint16_t(value);
    return true;
}
