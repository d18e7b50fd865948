// TCP connect in the resolver's order, then reads and writes that wait with
// poll() so that every step has a time limit, in the clear or through TLS.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

#include "platform/transport/tls_internal.h"
#include "platform/transport/transport.h"
#include "platform/transport/wait.h"

namespace quibel::transport {
namespace {

// Turns a saved errno value into the system's own text, such as "Connection refused", which
// callers look for by keyword.
std::string system_text(int error_number) { return std::strerror(error_number); }

// Whole seconds read as seconds and anything else as milliseconds: 30000 gives "30 s" and 1500
// gives "1500 ms".
std::string seconds_text(std::chrono::milliseconds limit) {
    auto ms = limit.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

// OpenSSL writes to the socket with write(); a peer that vanished would
// otherwise kill the process with SIGPIPE instead of failing the write.
void ignore_broken_pipes() {
    // The signal setting covers the whole process, and call_once sets it a single time even when
    // several connections open at once.
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// The socket is non-blocking, so connect() returns at once with EINPROGRESS and the wait on
// POLLOUT bounds how long it may take. The descriptor is closed on every failure path and handed
// to the caller only on success.
Result<int> connect_one(const addrinfo& address, std::chrono::milliseconds limit) {
    int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                      address.ai_protocol);
    if (fd < 0) return ErrorText("Could not connect to the mail server: " + system_text(errno));
    // A connect can finish at once, as it may to a local address, and then needs no wait.
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
    if (errno != EINPROGRESS) {
        // Saved before close(), which may change errno.
        int error = errno;
        ::close(fd);
        return ErrorText("Could not connect to the mail server: " + system_text(error));
    }
    switch (wait_for(fd, POLLOUT, limit)) {
    case WaitResult::ready: break;
    case WaitResult::timed_out:
        ::close(fd);
        return ErrorText("Connecting to the mail server timed out after " + seconds_text(limit));
    case WaitResult::failed: {
        int error = errno;
        ::close(fd);
        return ErrorText("Could not connect to the mail server: " + system_text(error));
    }
    }
    // A socket that became writable may still have failed to connect, and SO_ERROR holds the
    // outcome, such as ECONNREFUSED.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
        ::close(fd);
        return ErrorText("Could not connect to the mail server: " + system_text(error));
    }
    return fd;
}

}  // namespace

// Both deadlines count from `started`, which open() takes before the DNS lookup, so the first
// exchange also covers the lookup, the connect, the greeting and the handshake.
Connection::Connection(int fd, Limits limits, Clock::time_point started)
    : fd_(fd), limits_(limits), session_ends_(started + limits.session),
      exchange_ends_(started + limits.exchange), exchange_length_(limits.exchange) {}

Connection::~Connection() { close(); }

Result<std::unique_ptr<Connection>> Connection::open(std::string_view host, std::uint16_t port,
                                                     Limits limits) {
    ignore_broken_pipes();
    const auto started = Clock::now();
    const std::string host_text(host);
    if (host_text.empty()) return ErrorText("DNS lookup failed: the server name is empty");
    // The resolver reads a C string: whatever follows a NUL would be dropped unseen.
    if (host_text.find('\0') != std::string::npos)
        return ErrorText("DNS lookup failed: the server name holds a NUL character");

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The port goes in as a decimal service string, and AF_UNSPEC lets the resolver return IPv4
    // and IPv6 addresses in its own order.
    const int status = ::getaddrinfo(host_text.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (status != 0) {
        // EAI_SYSTEM means the reason is in errno, not in gai_strerror().
        std::string reason = status == EAI_SYSTEM ? system_text(errno) : ::gai_strerror(status);
        return ErrorText("DNS lookup of the server name failed: " + reason);
    }
    // This is returned when no address was tried, either because the list was empty or because the
    // session time was gone; otherwise the error of the last address tried replaces it.
    ErrorText last("DNS lookup of the server name gave no address");
    for (addrinfo* address = found; address; address = address->ai_next) {
        // Each address gets the connect limit or whatever session time is left, whichever is less.
        // For example, with 30 s per connect but 10 s of session left, the attempt gets 10 s.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            started + limits.session - Clock::now());
        // duration_cast truncates, so less than 1 ms left counts as none and ends the loop.
        if (left.count() <= 0) break;
        auto fd = connect_one(*address, std::min(limits.connect, left));
        if (fd) {
            ::freeaddrinfo(found);
            return std::unique_ptr<Connection>(new Connection(*fd, limits, started));
        }
        last = fd.take_error();
    }
    ::freeaddrinfo(found);
    return last;
}

std::unique_ptr<Connection> Connection::adopt(int fd, Limits limits) {
    ignore_broken_pipes();
    // Every wait goes through poll() with a limit, so reads must never block.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<Connection>(new Connection(fd, limits, Clock::now()));
}

// Only the exchange deadline moves, and the session deadline set by the constructor stays. The
// length is kept so that timed_out() can name it.
void Connection::begin_exchange(std::chrono::milliseconds whole) {
    exchange_ends_ = Clock::now() + whole;
    exchange_length_ = whole;
}

// Returns the shortest of the step limit, the rest of the exchange and the rest of the session.
// For example, with a 30 s read limit and the exchange ending in 12.3 s, the result is 12300 ms
// with `ends` set to exchange. Rounding up means only a deadline already reached gives 0. With
// strict `<`, the step wins a tie over the exchange, and the exchange wins over the session.
Connection::Wait Connection::next_wait(std::chrono::milliseconds step_limit) const {
    const auto now = Clock::now();
    auto left = [&](Clock::time_point end) {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::ceil<std::chrono::milliseconds>(end - now));
    };
    Wait wait{step_limit, Wait::Ends::step};
    if (const auto exchange = left(exchange_ends_); exchange < wait.time) wait = {exchange, Wait::Ends::exchange};
    if (const auto session = left(session_ends_); session < wait.time) wait = {session, Wait::Ends::session};
    return wait;
}

// A step timeout reports the wait's own time, while an exchange or session timeout reports the
// configured total, not the time that happened to be left.
ErrorText Connection::timed_out(std::string_view doing, const Wait& wait) const {
    const std::string what(doing);
    switch (wait.ends) {
    case Wait::Ends::exchange:
        return ErrorText(what + " timed out: the whole answer took longer than " +
                         seconds_text(exchange_length_));
    case Wait::Ends::session:
        return ErrorText(what + " timed out: the connection lasted longer than " +
                         seconds_text(limits_.session));
    case Wait::Ends::step: break;
    }
    return ErrorText(what + " timed out after " + seconds_text(wait.time));
}

// Only true after start_tls() succeeds, because tls_ is set only at its end.
bool Connection::is_tls() const { return tls_ && tls_->session; }

// Setting fd_ to -1 makes a repeated close do nothing. tls_ is freed with the object.
void Connection::close() {
    if (fd_ < 0) return;
    if (is_tls()) {
        SSL_shutdown(tls_->session);  // one try, never waits: the peer may be gone
        // Drops whatever SSL_shutdown() queued, so it cannot appear in a later tls_error_text().
        ERR_clear_error();
    }
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
}

Result<void> Connection::fill() {
    if (fd_ < 0) return ErrorText("The connection to the mail server is closed");
    // Checked before reading too: a server that never pauses never lets a wait run out.
    if (const Wait wait = next_wait(limits_.read); wait.time.count() == 0)
        return timed_out("Waiting for the mail server", wait);
    // Everything consumed means the buffer can be emptied outright. Otherwise the read bytes are
    // erased once more than 64 KiB of them pile up, so most reads move no data. For example, at
    // offset 70000 of 70100 bytes, 100 bytes move to the front.
    if (offset_ > 0 && offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    } else if (offset_ > 64 * 1024) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    // One receive of up to 16 KiB per call.
    char chunk[16 * 1024];
    for (;;) {
        long received;
        short want = POLLIN;
        if (is_tls()) {
            // SSL_read() may need to send as well as receive, which it signals as
            // SSL_ERROR_WANT_WRITE, and so the wait below is then on POLLOUT.
            received = SSL_read(tls_->session, chunk, sizeof chunk);
            if (received <= 0) {
                const int code = SSL_get_error(tls_->session, static_cast<int>(received));
                if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
                    want = code == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
                } else if (code == SSL_ERROR_ZERO_RETURN ||
                           (code == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)) {
                    ERR_clear_error();
                    return ErrorText("The mail server closed the connection");
                } else {
                    return ErrorText("TLS read failed: " + tls_error_text());
                }
            }
        } else {
            // EAGAIN, EWOULDBLOCK and EINTR leave `received` negative, so the loop waits and tries
            // again.
            received = ::recv(fd_, chunk, sizeof chunk, 0);
            if (received == 0) return ErrorText("The mail server closed the connection");
            if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return ErrorText("Reading from the mail server failed: " + system_text(errno));
            }
        }
        // Returns after any byte at all, even one, and callers loop until they have what they
        // need.
        if (received > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(received));
            return {};
        }
        // Computed again on each pass, so the exchange and session deadlines shrink with every
        // wait.
        const Wait wait = next_wait(limits_.read);
        switch (wait_for(fd_, want, wait.time)) {
        case WaitResult::ready: break;
        case WaitResult::timed_out: return timed_out("Waiting for the mail server", wait);
        case WaitResult::failed:
            return ErrorText("Reading from the mail server failed: " + system_text(errno));
        }
    }
}

Result<std::string> Connection::read_line() {
    // Each pass resumes the search where the last one stopped. For example, with 10 unread bytes
    // and no LF, the next search starts at offset_ + 10 after fill().
    std::size_t scanned = 0;  // unread bytes already searched for the line end
    for (;;) {
        const std::size_t end = buffer_.find('\n', offset_ + scanned);
        if (end != std::string::npos) {
            std::size_t stop = end;
            // `stop > offset_` keeps an empty line from reaching back to a CR that belongs to
            // bytes already consumed.
            if (stop > offset_ && buffer_[stop - 1] == '\r') --stop;
            std::string line = buffer_.substr(offset_, stop - offset_);
            offset_ = end + 1;
            return line;
        }
        // Checked only while no LF is in sight, so this refuses once more than max_line unread
        // bytes have built up without a line end.
        if (buffered() > limits_.max_line) {
            return ErrorText("The mail server sent a line longer than " +
                             std::to_string(limits_.max_line) + " bytes");
        }
        scanned = buffered();
        if (auto got = fill(); !got) return got.take_error();
    }
}

Result<std::string> Connection::read_exact(std::size_t count) {
    // A count of 0 returns an empty string without reading.
    while (buffered() < count) {
        if (auto got = fill(); !got) return got.take_error();
    }
    std::string bytes = buffer_.substr(offset_, count);
    offset_ += count;
    return bytes;
}

Result<void> Connection::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        if (fd_ < 0) return ErrorText("The connection to the mail server is closed");
        // The deadline is checked before each attempt, so a peer that keeps taking a few bytes
        // cannot stretch the send beyond the exchange or session limit.
        const Wait wait = next_wait(limits_.write);
        if (wait.time.count() == 0) return timed_out("Sending to the mail server", wait);
        long sent;
        short want = POLLOUT;
        if (is_tls()) {
            sent = SSL_write(tls_->session, bytes.data(), static_cast<int>(bytes.size()));
            if (sent <= 0) {
                const int code = SSL_get_error(tls_->session, static_cast<int>(sent));
                if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
                    // SSL_write() may first need to receive, and then the wait is on POLLIN.
                    want = code == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
                } else {
                    return ErrorText("TLS write failed: " + tls_error_text());
                }
            }
        } else {
            // MSG_NOSIGNAL covers plain sends, and ignore_broken_pipes() covers the writes that
            // OpenSSL makes.
            sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return ErrorText("Sending to the mail server failed: " + system_text(errno));
            }
        }
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        // Uses the wait computed before the attempt.
        switch (wait_for(fd_, want, wait.time)) {
        case WaitResult::ready: break;
        case WaitResult::timed_out: return timed_out("Sending to the mail server", wait);
        case WaitResult::failed:
            return ErrorText("Sending to the mail server failed: " + system_text(errno));
        }
    }
    return {};
}

}  // namespace quibel::transport
