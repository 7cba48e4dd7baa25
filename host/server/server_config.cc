/*
 * Builds the servers' configuration from two environment variables, with defaults for what they
 * leave out. The port list is parsed into a copy that replaces the caller's ports only when the
 * whole text is valid.
 */
#include "host/server/server_config.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "host/base/host_text.h"

namespace {

uint16_t* PortOf(std::string_view name, ServerPorts* ports) {
    if (name == "ws")
        return &ports->ws;
    if (name == "ws6")
        return &ports->ws6;
    if (name == "wss")
        return &ports->wss;
    if (name == "wss6")
        return &ports->wss6;
    if (name == "wssall")
        return &ports->wss_all;
    if (name == "tcp")
        return &ports->tcp;
    return nullptr;
}

}  // namespace

// In "ws=1,tcp=x" the second entry fails, so ws keeps its old value too. An empty text is valid
// and changes nothing, a comma at the end is accepted, and of two entries with the same name the
// later one wins.
bool ParsePorts(std::string_view text, ServerPorts* ports) {
    ServerPorts parsed = *ports;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view entry = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        const size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            return false;
        }
        uint16_t* port = PortOf(entry.substr(0, equals), &parsed);
        const std::string_view number = entry.substr(equals + 1);
        unsigned value = 0;
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), value);
        // The end check refuses trailing characters, as in "80x". The range check must come before
        // the cast, which would turn 65536 into 0.
        if (!port || number.empty() || error != std::errc() ||
            end != number.data() + number.size() || value > 65535) {
            return false;
        }
        *port = uint16_t(value);
    }
    *ports = parsed;
    return true;
}

ServerConfig ServerConfigFromEnvironment() {
    ServerConfig config;
    const char* folder = std::getenv("LUMOPLAYER_CERTIFICATE_FOLDER");
    // A variable that is set but empty counts as not set.
    config.certificate_folder = folder && *folder ? folder : GetModuleDirectory() + "/external";
    if (const char* text = std::getenv("LUMOPLAYER_PORTS")) {
        if (!ParsePorts(text, &config.ports)) {
            std::printf(
                "lumoplayer: LUMOPLAYER_PORTS '%s' is not understood; the usual ports apply\n",
                text);
        }
    }
    return config;
}
