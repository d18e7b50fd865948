// One TCP connection to a mail server, optionally upgraded to TLS, with time
// limits on every step and buffered reading by line or by exact byte count.
// It never skips certificate or host-name checks and knows nothing of IMAP or SMTP.
//
// Failures are ErrorText values holding a description (not yet a user sentence):
// a time limit says "timed out", a TLS failure starts with "TLS", a name that
// does not resolve says "DNS", a refused connect carries the system's "refused".
// Callers turn them into sentences (friendly_imap_error / friendly_smtp_error)
// by keywords, so a description never repeats the host name or anything else
// the user typed: a host called "ssl0..." must not read as a TLS failure.
//
//   auto conn = transport::Connection::open("mail.example.org", 993, {});
//   if (!conn) return conn.take_error();
//   if (auto tls = (*conn)->start_tls("mail.example.org"); !tls) ...
//   auto line = (*conn)->read_line();      // "* OK ready" (CRLF removed)
//   (*conn)->write_all("a1 LOGOUT\r\n");
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace quibel::transport {

// A server that trickles bytes never stays silent for long, so besides the
// limits on each wait there is one on each exchange (a command and its whole
// answer, begun with begin_exchange) and one on the whole connection. Ten
// minutes lets a 50 MB message or a 24 MiB body prefetch arrive over a link
// below 1 Mbit/s; half an hour covers a job of many such exchanges.
struct Limits {
    std::chrono::milliseconds connect{30000};  // per address tried
    std::chrono::milliseconds read{30000};     // longest silence while waiting for bytes
    std::chrono::milliseconds write{30000};    // longest stall while sending
    std::chrono::milliseconds exchange{std::chrono::minutes(10)};  // one command and its whole answer
    std::chrono::milliseconds session{std::chrono::minutes(30)};   // from connecting to the last byte
    std::size_t max_line = 16 * 1024 * 1024;   // a longer line is refused, not buffered
};

// What the protocol readers need of a connection: lines and exact byte counts.
// A Connection is one; tests and fuzzers feed the same readers from memory.
class Reader {
public:
    virtual ~Reader() = default;
    // One line without its CR LF (a bare LF also ends a line). Bytes are raw.
    virtual Result<std::string> read_line() = 0;
    // Exactly `count` bytes (literals, data blocks).
    virtual Result<std::string> read_exact(std::size_t count) = 0;
};

// The certificates a TLS peer must chain to. Loaded from the environment:
// the PEM certificates of the file "SSL_CERT_FILE" and of every file in the
// folder "SSL_CERT_DIR" when either is set (and non-empty), else the system store.
class TrustedRoots {
public:
    // Loads afresh from the current environment (tests use this directly).
    static Result<std::shared_ptr<const TrustedRoots>> from_environment();
    // Loaded once per process on first use; later callers share it.
    static Result<std::shared_ptr<const TrustedRoots>> for_process();

    ~TrustedRoots();
    TrustedRoots(const TrustedRoots&) = delete;
    TrustedRoots& operator=(const TrustedRoots&) = delete;

    struct Store;  // holds the OpenSSL store; private to the implementation
    explicit TrustedRoots(std::unique_ptr<Store> store);
    const Store& store() const { return *store_; }

private:
    std::unique_ptr<Store> store_;
};

class Connection : public Reader {
public:
    // Resolves host (trimmed by the caller), tries each address in the
    // resolver's order with the connect limit and keeps the first that accepts.
    static Result<std::unique_ptr<Connection>> open(std::string_view host, std::uint16_t port,
                                                    Limits limits = {});
    // Takes over a socket that is already connected, such as one end of a
    // socket pair that a test writes the server's bytes into.
    static std::unique_ptr<Connection> adopt(int fd, Limits limits = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs the TLS handshake on this connection (implicit TLS right after open,
    // or after a STARTTLS answer). The chain must verify against `roots`
    // (default: the process's roots) and the certificate must be issued for
    // `server_name` (a DNS name, or an IPv4/IPv6 literal). Sends SNI for names.
    // Offers a session kept from an earlier handshake with the same name, port
    // and roots (in memory only), so later connections to a server are quicker.
    Result<void> start_tls(std::string_view server_name);
    Result<void> start_tls(std::string_view server_name, const TrustedRoots& roots);

    Result<std::string> read_line() override;
    Result<std::string> read_exact(std::size_t count) override;
    // Sends every byte or fails.
    Result<void> write_all(std::string_view bytes);

    // Starts the time limit of one exchange: every read and write from now on
    // must end within limits().exchange (or `whole`), besides the limit on each
    // wait. open() starts the first one, for the greeting and the handshake.
    void begin_exchange() { begin_exchange(limits_.exchange); }
    void begin_exchange(std::chrono::milliseconds whole);

    // Bytes received but not yet consumed by a read. A STARTTLS client checks
    // this is zero before the handshake: such bytes were sent in the clear.
    std::size_t buffered() const { return buffer_.size() - offset_; }
    bool is_tls() const;
    // Whether the handshake resumed a session of an earlier connection of this
    // process to the same server name and port (no certificate signed, sent
    // or checked again); it was checked for that name when the session began.
    bool resumed_session() const;
    const Limits& limits() const { return limits_; }
    void set_limits(Limits limits) { limits_ = limits; }
    // Shuts down the socket; later reads and writes fail. Safe to repeat.
    void close();

    struct Tls;  // OpenSSL session state; private to the implementation

private:
    using Clock = std::chrono::steady_clock;
    // How long the next wait may last: the step's own limit, or less when the
    // exchange or the session ends sooner; `ends` names which one.
    struct Wait {
        std::chrono::milliseconds time;
        enum class Ends { step, exchange, session } ends;
    };

    Connection(int fd, Limits limits, Clock::time_point started);
    Result<void> fill();  // appends at least one byte to the buffer
    Wait next_wait(std::chrono::milliseconds step_limit) const;
    // "<doing> timed out after ..." for a wait that ran out.
    ErrorText timed_out(std::string_view doing, const Wait& wait) const;

    int fd_ = -1;
    Limits limits_;
    Clock::time_point session_ends_;
    Clock::time_point exchange_ends_;
    std::chrono::milliseconds exchange_length_;
    std::unique_ptr<Tls> tls_;
    std::string buffer_;
    std::size_t offset_ = 0;
};

}  // namespace quibel::transport
