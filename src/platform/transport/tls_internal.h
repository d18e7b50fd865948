// OpenSSL state behind the transport's opaque types; only its .cpp files see it.
#pragma once

#include <cstdint>
#include <string>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/transport/transport.h"

namespace quibel::transport {

struct TrustedRoots::Store {
    X509_STORE* x509 = nullptr;
    std::uint64_t serial = 0;  // tells stores apart in session keys, never reused
    ~Store();
};

struct Connection::Tls {
    SSL_CTX* context = nullptr;
    SSL* session = nullptr;
    std::string cache_key;  // where this connection's sessions are kept; empty: not kept
    ~Tls() {
        if (session) SSL_free(session);
        if (context) SSL_CTX_free(context);
    }
};

}  // namespace quibel::transport

#include <string>

namespace quibel::transport {
// The OpenSSL error queue as one text (cleared afterwards).
std::string tls_error_text();
// The process's one client context (null when OpenSSL cannot make it); each
// connection takes its own reference.
SSL_CTX* client_context();
std::uint64_t next_roots_serial();
// Keeps this connection's new sessions under `key` and offers the one kept
// there, if any. Call before the handshake; `key` must outlive `ssl`.
void offer_kept_session(SSL* ssl, const std::string& key);
}  // namespace quibel::transport
