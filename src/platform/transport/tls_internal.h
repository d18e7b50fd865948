// OpenSSL state behind the transport's opaque types; only its .cpp files see it.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/transport/transport.h"

namespace quibel::transport {

struct TrustedRoots::Store {
    X509_STORE* x509 = nullptr;
    ~Store();
};

struct Connection::Tls {
    SSL_CTX* context = nullptr;
    SSL* session = nullptr;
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
}  // namespace quibel::transport
