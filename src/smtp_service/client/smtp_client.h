// An SMTP submission client on one transport connection: implicit TLS, required
// STARTTLS or plain; EHLO, AUTH PLAIN or LOGIN, one message per send_mail, NOOP
// and QUIT. It never decides what to send and never puts the AUTH exchange or
// the password into a failure text or the command record.
//
// Two failures it words as the user's sentence itself, since a keyword match
// would misread them (both name STARTTLS): a plain connection to a server that
// offers sign-in only after STARTTLS, and a message whose fate is unknown
// because the answer to its data never came. is_own_sentence() tells them apart.
//
// Failures are ErrorText values holding the client's description: a kind, then
// ": " and the cause: "permanent error (535): 5.7.8 ...", "transient error (421): ...",
// "tls error: ...", "network error: ...", "Connection error: ...", "response error: ...",
// "internal client error: ...". friendly_smtp_error turns them into sentences.
//
//   auto client = smtp::Client::open({.host = "smtp.example.org", .port = 465, ...});
//   (*client)->send_mail("me@example.org", {"you@example.org"}, message_bytes);
//   (*client)->quit();
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/transport/transport.h"
#include "platform/vault/secret_string.h"
#include "smtp_service/client/reply.h"

namespace quibel::smtp {

enum class Mode { tls, starttls, none };

inline constexpr std::string_view sign_in_needs_encryption =
    "The outgoing server does not accept passwords without encryption. Choose STARTTLS or SSL/TLS "
    "for outgoing mail.";
inline constexpr std::string_view delivery_unknown =
    "The outgoing server did not confirm the message after receiving it, so it may have been sent. "
    "Check with a recipient before sending it again.";

struct SessionSettings {
    std::string host;  // already trimmed; also the name the certificate must carry
    std::uint16_t port = 0;
    Mode mode = Mode::tls;
    std::string username;
    SecretString password;
    std::string client_name = "localhost";
    transport::Limits limits;  // 30 seconds for connecting and for each read and write
    // The answer to the message data: content scanners may take long, and
    // RFC 5321 (4.5.3.2.6) asks a client to wait 10 minutes for it.
    std::chrono::milliseconds data_answer_wait{std::chrono::minutes(10)};
};

class Client {
public:
    // Connects, runs TLS as the mode asks, reads the greeting, EHLO (again after
    // STARTTLS) and signs in. "starttls" fails when the server does not offer it.
    static Result<std::unique_ptr<Client>> open(const SessionSettings& settings);
    ~Client();

    // MAIL FROM (with SIZE= when the server announces SIZE), one RCPT TO per
    // recipient, DATA. Success means the server took the message (a 2xx reply
    // to the end of the data).
    Result<void> send_mail(std::string_view sender, const std::vector<std::string>& recipients,
                           std::string_view message);
    // The server's reply, whatever its code; only a broken connection fails.
    Result<Reply> noop();
    // QUIT and its reply, then the connection is closed. On a connection that
    // already failed (write, read, time-out) it only closes, without waiting.
    Result<void> quit();
    void close();

    bool has_extension(std::string_view keyword) const;
    // The SIZE limit the server announced in EHLO (RFC 1870); nullopt when it
    // announced none or "SIZE 0" (no fixed limit).
    std::optional<std::uint64_t> size_limit() const;
    // Whether `failure` is one of the client's own sentences above.
    static bool is_own_sentence(const ErrorText& failure);
    // Command lines sent so far, for tests; AUTH is kept as "AUTH PLAIN" / "AUTH LOGIN".
    const std::vector<std::string>& sent_commands() const { return sent_; }

private:
    Client(std::unique_ptr<transport::Connection> connection, std::chrono::milliseconds data_answer_wait);
    Result<Reply> command(std::string_view line, std::string_view recorded);
    Result<void> expect(std::string_view line, int first_code, int last_code);
    Result<void> greeting();
    Result<void> ehlo(std::string_view client_name);
    Result<void> start_tls(std::string_view host);
    Result<void> authenticate(Mode mode, std::string_view username, std::string_view password);
    Result<Reply> data_answer();

    std::unique_ptr<transport::Connection> connection_;
    std::chrono::milliseconds data_answer_wait_;
    std::vector<std::string> extensions_;  // EHLO keywords with their parameters, upper case
    std::vector<std::string> sent_;
    bool broken_ = false;  // a write or read failed: nothing more is said on this connection
};

}  // namespace quibel::smtp
