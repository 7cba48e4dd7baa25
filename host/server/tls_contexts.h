// The TLS set-ups of the WebSocket listeners: TLS 1.2 and 1.3 only (current
// browsers and OpenSSL 3's defaults refuse anything older).
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <string>

// A server context with the certificate (chain) and private key of these
// files; null when either cannot be used.
std::unique_ptr<boost::asio::ssl::context> MakeServerTls(const std::string& certificate,
                                                         const std::string& private_key);
// Clients must also present a certificate that verifies against the CA file
// within 5 links.
bool RequireClientCertificates(boost::asio::ssl::context* context, const std::string& ca_file);
// Whether a file can be opened for reading.
bool IsReadable(const std::string& path);
