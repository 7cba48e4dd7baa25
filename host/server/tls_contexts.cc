/*
 * Builds the TLS server contexts: protocol limits first, then the certificate chain and its key,
 * and for listeners that ask for it the check of client certificates. A failed step gives null or
 * false, so the caller gets no half-built context from MakeServerTls.
 */
#include "host/server/tls_contexts.h"

#include <openssl/ssl.h>

#include <cstdio>

namespace ssl = boost::asio::ssl;

namespace {

constexpr int kVerifyDepth = 5;

}  // namespace

// Tells only that the file opens; whether its contents can be used shows when a context loads it.
bool IsReadable(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return false;
    }
    std::fclose(file);
    return true;
}

std::unique_ptr<ssl::context> MakeServerTls(const std::string& certificate,
                                            const std::string& private_key) {
    auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
    boost::system::error_code error;
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                             ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                             ssl::context::no_tlsv1_1 | ssl::context::single_dh_use,
                         error);
    SSL_CTX* native = context->native_handle();
    if (error || SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION) != 1) {
        return nullptr;
    }
    context->use_certificate_chain_file(certificate, error);
    if (error) {
        return nullptr;
    }
    context->use_private_key_file(private_key, ssl::context::pem, error);
    // The key must belong to the certificate loaded before it, so a mismatched pair is found at
    // set-up and not in a client's handshake.
    if (error || SSL_CTX_check_private_key(native) != 1) {
        return nullptr;
    }
    return context;
}

bool RequireClientCertificates(ssl::context* context, const std::string& ca_file) {
    boost::system::error_code error;
    context->load_verify_file(ca_file, error);
    if (error) {
        return false;
    }
    // With verify_peer alone a client that sends no certificate would still be let in; the second
    // flag makes its handshake fail.
    context->set_verify_mode(ssl::verify_peer | ssl::verify_fail_if_no_peer_cert, error);
    if (error) {
        return false;
    }
    context->set_verify_depth(kVerifyDepth, error);
    // Name the CA to clients, so that a browser offers a matching certificate.
    if (STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(ca_file.c_str())) {
        // The context takes ownership of the list, so it is not freed here. If the names cannot be
        // loaded, clients are still verified and only lack the hint.
        SSL_CTX_set_client_CA_list(context->native_handle(), names);
    }
    return !error;
}
