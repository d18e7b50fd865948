// One client context for the process and the TLS sessions it may resume.
// A session is offered again only to the same server name and port, checked
// against the same trusted roots: resuming skips the certificate, so the name
// and roots it was verified for are part of its key. Kept in memory only.
#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/transport/tls_internal.h"

namespace quibel::transport {
namespace {

// Longer than a session of jobs, shorter than a certificate swap goes unseen.
constexpr long longest_kept_seconds = 3600;
// A process reaches a handful of servers; this only bounds a runaway.
constexpr std::size_t most_kept = 64;

std::mutex kept_lock;
std::map<std::string, SSL_SESSION*>& kept() {
    static auto* sessions = new std::map<std::string, SSL_SESSION*>();
    return *sessions;
}

int key_index() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

bool expired(const SSL_SESSION* session) {
    return std::time(nullptr) >= SSL_SESSION_get_time(session) + SSL_SESSION_get_timeout(session);
}

// Called by OpenSSL for each new session or TLS 1.3 ticket; keeping it takes
// the reference (return 1).
int keep_session(SSL* ssl, SSL_SESSION* session) {
    const auto* key = static_cast<const std::string*>(SSL_get_ex_data(ssl, key_index()));
    if (!key || key->empty() || SSL_get_verify_result(ssl) != X509_V_OK ||
        !SSL_SESSION_is_resumable(session)) {
        return 0;
    }
    if (SSL_SESSION_get_timeout(session) > longest_kept_seconds)
        SSL_SESSION_set_timeout(session, longest_kept_seconds);
    std::lock_guard lock(kept_lock);
    auto& sessions = kept();
    if (auto found = sessions.find(*key); found != sessions.end()) {
        SSL_SESSION_free(found->second);
        found->second = session;
        return 1;
    }
    if (sessions.size() >= most_kept) {
        SSL_SESSION_free(sessions.begin()->second);
        sessions.erase(sessions.begin());
    }
    sessions.emplace(*key, session);
    return 1;
}

}  // namespace

SSL_CTX* client_context() {
    static SSL_CTX* context = [] {
        SSL_CTX* made = SSL_CTX_new(TLS_client_method());
        if (!made) return made;
        SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
        SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_session_cache_mode(made, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(made, keep_session);
        return made;
    }();
    return context;
}

std::uint64_t next_roots_serial() {
    static std::atomic<std::uint64_t> serial{0};
    return ++serial;
}

void offer_kept_session(SSL* ssl, const std::string& key) {
    if (key.empty() || SSL_set_ex_data(ssl, key_index(), const_cast<std::string*>(&key)) != 1) return;
    std::lock_guard lock(kept_lock);
    auto& sessions = kept();
    auto found = sessions.find(key);
    if (found == sessions.end()) return;
    SSL_SESSION* session = found->second;
    // A TLS 1.3 ticket is used once; the server sends a fresh one.
    const bool once = SSL_SESSION_get_protocol_version(session) == TLS1_3_VERSION;
    if (!expired(session)) SSL_set_session(ssl, session);
    if (once || expired(session)) {
        sessions.erase(found);
        SSL_SESSION_free(session);
    }
}

}  // namespace quibel::transport
