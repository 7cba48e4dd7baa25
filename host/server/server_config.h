// Where the command servers listen and where their certificates lie. The
// ports are the program's fixed ones unless LUMOPLAYER_PORTS names others
// ("ws=51234,ws6=52234,wss=51235,wss6=52235,wssall=51239,tcp=50001", any
// subset; 0 lets the system pick a free port, which the servers print), and
// the certificates lie in the program's "external" folder unless
// LUMOPLAYER_CERTIFICATE_FOLDER names another, so that several copies can
// run side by side, as tests and demos need.
//
// Value type; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ServerPorts {
    uint16_t ws = 51234;       // plain, 127.0.0.1
    uint16_t ws6 = 52234;      // plain, ::1
    uint16_t wss = 51235;      // TLS, 127.0.0.1
    uint16_t wss6 = 52235;     // TLS, ::1
    uint16_t wss_all = 51239;  // TLS with client certificates, every address
    uint16_t tcp = 50001;      // plain TCP, 127.0.0.1
};

struct ServerConfig {
    ServerPorts ports;
    // The folder of the certificate files (the program's "external" folder).
    std::string certificate_folder;

    std::string LocalCertificate() const { return certificate_folder + "/test-certificate.crt"; }
    std::string LocalPrivateKey() const { return certificate_folder + "/test-private.key"; }
    std::string AnyAddressPem() const { return certificate_folder + "/server.pem"; }
    std::string ClientCa() const { return certificate_folder + "/root.pem"; }
};

// The ports of a LUMOPLAYER_PORTS text over the defaults; false (and the
// defaults kept) when the text names an unknown listener or a bad port.
bool ParsePorts(std::string_view text, ServerPorts* ports);
// The program's configuration from the environment.
ServerConfig ServerConfigFromEnvironment();
