// The TLS handshake: verification against the trusted roots is always on and
// the certificate must name the server we meant to reach.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "platform/transport/tls_internal.h"
#include "platform/transport/transport.h"
#include "platform/transport/wait.h"

namespace quibel::transport {
namespace {

bool is_address_literal(const std::string& name) {
    unsigned char scratch[16];
    return ::inet_pton(AF_INET, name.c_str(), scratch) == 1 ||
           ::inet_pton(AF_INET6, name.c_str(), scratch) == 1;
}

// The server's port, or 0 for a socket without one (a test's socket pair).
int peer_port(int fd) {
    // sockaddr_storage fits either family, and ntohs() turns the port from network byte order.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

}  // namespace

bool Connection::resumed_session() const { return is_tls() && SSL_session_reused(tls_->session) == 1; }

std::string tls_error_text() {
    std::string text;
    // Drains the whole queue, joining the entries with "; ", which leaves it empty for the next
    // operation.
    while (unsigned long code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty()) text += "; ";
        text += line;
    }
    return text.empty() ? std::string("the connection ended") : text;
}

Result<void> Connection::start_tls(std::string_view server_name) {
    auto roots = TrustedRoots::for_process();
    if (!roots) return roots.take_error();
    return start_tls(server_name, **roots);
}

Result<void> Connection::start_tls(std::string_view server_name, const TrustedRoots& roots) {
    if (fd_ < 0) return ErrorText("TLS handshake impossible: the connection is closed");
    if (is_tls()) return ErrorText("TLS is already running on this connection");
    const std::string name(server_name);
    if (name.empty()) return ErrorText("TLS handshake refused: no server name to verify");
    if (name.find('\0') != std::string::npos)
        return ErrorText("TLS handshake refused: the server name holds a NUL character");

    auto tls = std::make_unique<Tls>();
    tls->context = client_context();
    // The reference taken here is the one that ~Tls gives back. On failure the pointer is cleared,
    // so no reference that was never taken is freed.
    if (!tls->context || SSL_CTX_up_ref(tls->context) != 1) {
        tls->context = nullptr;
        return ErrorText("TLS set-up failed: " + tls_error_text());
    }
    tls->session = SSL_new(tls->context);
    if (!tls->session || SSL_set_fd(tls->session, fd_) != 1 ||
        SSL_set1_verify_cert_store(tls->session, roots.store().x509) != 1) {
        return ErrorText("TLS set-up failed: " + tls_error_text());
    }
    if (const int port = peer_port(fd_); port > 0) {
        // Name, port and roots serial are joined by LF, for example "mail.example.org\n993\n1".
        // Without a port the key stays empty, and no session is offered or kept.
        tls->cache_key = name + '\n' + std::to_string(port) + '\n' + std::to_string(roots.store().serial);
    }
    if (is_address_literal(name)) {
        X509_VERIFY_PARAM* param = SSL_get0_param(tls->session);
        // An address literal is matched against the certificate's IP addresses, and no SNI is set
        // for it.
        if (X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) != 1) {
            return ErrorText("TLS set-up failed: cannot check the server's address");
        }
    } else {
        if (SSL_set_tlsext_host_name(tls->session, name.c_str()) != 1 ||
            SSL_set1_host(tls->session, name.c_str()) != 1) {
            return ErrorText("TLS set-up failed: cannot check the server name");
        }
        // Only subjectAltName names the server, as browsers require; a subject
        // common name that looks like a host name proves nothing.
        SSL_set_hostflags(tls->session,
                          X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    }

    // Set up after the checks above: a resumed session skips the certificate,
    // so it must come from a handshake that checked this same name and roots.
    offer_kept_session(tls->session, tls->cache_key);

    // Leftover errors from elsewhere would otherwise mix into this handshake's error text.
    ERR_clear_error();
    for (;;) {
        // On the non-blocking socket, SSL_connect() stops with WANT_READ or WANT_WRITE, and the
        // loop waits before calling it again.
        const int status = SSL_connect(tls->session);
        if (status == 1) break;
        const int code = SSL_get_error(tls->session, status);
        short want = 0;
        if (code == SSL_ERROR_WANT_READ) want = POLLIN;
        else if (code == SSL_ERROR_WANT_WRITE) want = POLLOUT;
        if (want == 0) {
            // The verify result is checked first, so a certificate that fails shows as untrusted
            // rather than as the alert that ended the handshake.
            const long verify = SSL_get_verify_result(tls->session);
            std::string text = "TLS handshake failed: ";
            if (verify != X509_V_OK) {
                ERR_clear_error();
                text += std::string("the server's certificate is not trusted: ") +
                        X509_verify_cert_error_string(verify);
            } else if (ERR_peek_error() == 0) {
                text += "the server closed the connection";
            } else {
                text += tls_error_text();
            }
            return ErrorText(text);
        }
        // Each handshake wait has the read limit, and the exchange and session deadlines still
        // apply.
        const Wait wait = next_wait(limits_.read);
        switch (wait_for(fd_, want, wait.time)) {
        case WaitResult::ready: break;
        case WaitResult::timed_out: return timed_out("Starting encryption with the server", wait);
        case WaitResult::failed: return ErrorText("TLS handshake failed: the socket broke");
        }
    }
    // tls_ is set only on success; every early return frees the local Tls instead. cache_key lives
    // inside the Tls that owns the SSL, so the key that offer_kept_session() holds outlives it as
    // required.
    tls_ = std::move(tls);
    return {};
}

}  // namespace quibel::transport
