/*
 * Drives one SMTP session over a transport connection. open connects and may start TLS at once,
 * then runs the greeting, EHLO, an optional STARTTLS with a second EHLO, and the sign-in, sending
 * QUIT when a step is refused. Each command goes through command, which records a line in sent_,
 * writes the command, reads one reply, and sets broken_ on a transport failure so that later
 * commands fail at once. The upper-cased EHLO keywords in extensions_ decide STARTTLS, the AUTH
 * mechanism, and the SMTPUTF8, 8BITMIME and SIZE parameters of send_mail.
 */
#include "smtp_service/client/smtp_client.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

#include "platform/text/redact.h"

namespace quibel::smtp {
namespace {

// Only ASCII letters change; bytes of 0x80 and above pass untouched. has_extension upper-cases
// both sides, so its keyword match ignores case.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool has_non_ascii(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// An address must not be able to end or extend the command line it goes into.
bool fits_command(std::string_view address) {
    // Refuses an empty address, control bytes (CR and LF among them), DEL and angle brackets;
    // bytes of 0x80 and above pass, and send_mail handles them through SMTPUTF8.
    return !address.empty() && std::none_of(address.begin(), address.end(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || c == '<' || c == '>';
    });
}

// A server that echoes the sign-in exchange must not put it into our failure
// text, not even split over the lines of its reply (Base64 is often wrapped).
ErrorText sign_in_refusal(const Reply& reply, std::initializer_list<std::string_view> secrets) {
    // Each line is masked on its own, then the masked lines are checked again both glued and
    // joined by blanks. A token echoed with its first half on one line and its second half on the
    // next escapes the per-line masking but shows in the glued text, and then every line is
    // replaced by one notice.
    const std::span<const std::string_view> hidden(secrets.begin(), secrets.size());
    Reply shown{reply.code, {}};
    std::string glued;
    for (const std::string& line : reply.lines) {
        shown.lines.push_back(text::hide_secrets(line, hidden));
        glued += shown.lines.back();
    }
    if (text::shows_secret(glued, hidden) || text::shows_secret(shown.text(), hidden)) {
        shown.lines = {"(the server's reply repeated the password and is not shown)"};
    }
    return refusal(shown);
}

}  // namespace

Client::Client(std::unique_ptr<transport::Connection> connection, std::chrono::milliseconds data_answer_wait)
    : connection_(std::move(connection)), data_answer_wait_(data_answer_wait) {}

// True only for the two fixed sentences this client returns whole, without a prefix.
bool Client::is_own_sentence(const ErrorText& failure) {
    return failure.text == sign_in_needs_encryption || failure.text == delivery_unknown;
}

Client::~Client() { close(); }

void Client::close() {
    if (connection_) connection_->close();
}

// Matches the keyword alone or followed by a space or "=", so "SIZE 35882577" matches SIZE but
// "SIZEX" does not.
bool Client::has_extension(std::string_view keyword) const {
    std::string wanted = upper_ascii(keyword);
    return std::any_of(extensions_.begin(), extensions_.end(), [&](const std::string& line) {
        return line == wanted || line.starts_with(wanted + " ") || line.starts_with(wanted + "=");
    });
}

// Only the first "SIZE " line counts. "SIZE 0", "SIZE 10M" and a bare "SIZE" all give no limit.
std::optional<std::uint64_t> Client::size_limit() const {
    for (const std::string& line : extensions_) {
        if (!line.starts_with("SIZE ")) continue;
        std::string_view digits = std::string_view(line).substr(5);
        while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
        std::uint64_t limit = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), limit);
        // A number with anything after it is no limit we could trust.
        if (error != std::errc() || end != digits.data() + digits.size() || limit == 0) return std::nullopt;
        return limit;
    }
    return std::nullopt;
}

Result<std::unique_ptr<Client>> Client::open(const SessionSettings& settings) {
    auto connection = transport::Connection::open(settings.host, settings.port, settings.limits);
    if (!connection) return ErrorText("Connection error: " + connection.error().text);
    // In tls mode the handshake comes before the greeting is read; starttls mode upgrades later,
    // inside the session.
    if (settings.mode == Mode::tls) {
        if (auto tls = (*connection)->start_tls(settings.host); !tls) return transport_failure(tls.error());
    }
    std::unique_ptr<Client> client(new Client(std::move(*connection), settings.data_answer_wait));
    // A refusal leaves the connection usable: say QUIT before closing (RFC 5321 4.1.1.10).
    auto refused = [&](Result<void> failed) {
        (void)client->quit();
        // QUIT's own outcome is dropped, so the caller sees the step that failed; on a broken
        // connection quit only closes.
        return failed.take_error();
    };
    if (auto ok = client->greeting(); !ok) return refused(std::move(ok));
    if (auto ok = client->ehlo(settings.client_name); !ok) return refused(std::move(ok));
    // The second EHLO replaces the extensions learned in the clear, so authenticate sees only what
    // the server offers under TLS.
    if (settings.mode == Mode::starttls) {
        if (auto ok = client->start_tls(settings.host); !ok) return refused(std::move(ok));
        if (auto ok = client->ehlo(settings.client_name); !ok) return refused(std::move(ok));
    }
    if (auto ok = client->authenticate(settings.mode, settings.username, settings.password.view()); !ok)
        return refused(std::move(ok));
    return client;
}

Result<Reply> Client::command(std::string_view line, std::string_view recorded) {
    if (broken_) return ErrorText("network error: the connection has already failed");
    // The recorded text, not the wire line, goes into sent_, so sign-in commands are kept without
    // their tokens; it is recorded even when the write then fails.
    sent_.emplace_back(recorded);
    std::string wire(line);
    wire += "\r\n";
    connection_->begin_exchange();
    if (auto written = connection_->write_all(wire); !written) {
        broken_ = true;
        return transport_failure(written.error());
    }
    auto reply = read_reply(*connection_);
    // A failed read leaves the stream position unknown, but a refusal still leaves the connection
    // usable for QUIT.
    if (!reply) broken_ = true;
    return reply;
}

Result<void> Client::expect(std::string_view line, int first_code, int last_code) {
    // The code range is inclusive: 250 to 259 accepts, for example, 251.
    auto reply = command(line, line);
    if (!reply) return reply.take_error();
    if (reply->code < first_code || reply->code > last_code) return refusal(*reply);
    return {};
}

Result<void> Client::greeting() {
    // Nothing is sent before the greeting, so it is read directly, and this path sets broken_
    // itself.
    auto reply = read_reply(*connection_);
    if (!reply) {
        broken_ = true;
        return reply.take_error();
    }
    if (reply->code != 220) return refusal(*reply);
    return {};
}

Result<void> Client::ehlo(std::string_view client_name) {
    std::string line = "EHLO " + std::string(client_name);
    auto reply = command(line, line);
    if (!reply) return reply.take_error();
    if (reply->code != 250) return refusal(*reply);
    extensions_.clear();
    // The first line of the EHLO reply holds the server's name and greeting, not an extension, so
    // it is skipped.
    for (std::size_t i = 1; i < reply->lines.size(); ++i) extensions_.push_back(upper_ascii(reply->lines[i]));
    return {};
}

Result<void> Client::start_tls(std::string_view host) {
    // Checked before anything is sent, so the connection stays usable for QUIT.
    if (!has_extension("STARTTLS")) return ErrorText("tls error: the server does not offer STARTTLS");
    auto reply = command("STARTTLS", "STARTTLS");
    if (!reply) return reply.take_error();
    if (reply->code != 220) return refusal(*reply);
    // Anything already received came in the clear and could be an attacker's.
    if (connection_->buffered() != 0) {
        // Marked broken, so the QUIT that open sends after this refusal only closes the
        // connection.
        broken_ = true;
        return ErrorText("tls error: the server sent data before the TLS handshake");
    }
    if (auto tls = connection_->start_tls(host); !tls) {
        broken_ = true;
        return transport_failure(tls.error());
    }
    return {};
}

Result<void> Client::authenticate(Mode mode, std::string_view username, std::string_view password) {
    // PLAIN separates its fields with NUL bytes, so a NUL inside the user name or password would
    // shift them.
    if (username.find('\0') != std::string_view::npos || password.find('\0') != std::string_view::npos) {
        return ErrorText("internal client error: a user name or password with a NUL character cannot sign in");
    }
    std::string mechanisms;
    for (const std::string& line : extensions_) {
        // Each mechanism list is padded with blanks so that " PLAIN " matches whole words: "AUTH
        // LOGIN PLAIN" gives " LOGIN PLAIN ". PLAIN is tried before LOGIN.
        if (line.starts_with("AUTH ") || line.starts_with("AUTH=")) mechanisms += " " + line.substr(5) + " ";
    }
    if (mechanisms.find(" PLAIN ") != std::string::npos) {
        std::string token;
        // Token layout: an empty authorization identity, NUL, the user name, NUL, the password.
        token += '\0';
        token += username;
        token += '\0';
        token += password;
        std::string encoded = base64(token);
        auto reply = command("AUTH PLAIN " + encoded, "AUTH PLAIN");
        // The raw token is wiped right after the first send; the encoded form is kept for a 334
        // answer and for masking a refusal.
        wipe(token);
        if (reply && reply->code == 334) reply = command(encoded, "AUTH PLAIN");  // no initial response taken
        Result<void> outcome;
        if (!reply) outcome = reply.take_error();
        else if (reply->code != 235) outcome = sign_in_refusal(*reply, {encoded, password});
        wipe(encoded);
        return outcome;
    }
    if (mechanisms.find(" LOGIN ") != std::string::npos) {
        auto reply = command("AUTH LOGIN", "AUTH LOGIN");
        // Each LOGIN step runs only after a 334 reply; any other reply skips the remaining steps
        // and is judged against 235 below.
        if (reply && reply->code == 334) reply = command(base64(username), "AUTH LOGIN");
        std::string encoded = base64(password);
        if (reply && reply->code == 334) reply = command(encoded, "AUTH LOGIN");
        Result<void> outcome;
        if (!reply) outcome = reply.take_error();
        else if (reply->code != 235) outcome = sign_in_refusal(*reply, {encoded, password});
        wipe(encoded);
        return outcome;
    }
    // Servers that keep AUTH back until STARTTLS would otherwise be told the password in the clear.
    if (mode == Mode::none && mechanisms.empty() && has_extension("STARTTLS")) {
        return ErrorText(std::string(sign_in_needs_encryption));
    }
    return ErrorText("internal client error: the server offers no sign-in (AUTH PLAIN or LOGIN) on this connection");
}

Result<void> Client::send_mail(std::string_view sender, const std::vector<std::string>& recipients,
                               std::string_view message) {
    // Checked before any command is sent, so a bad address never reaches the server.
    if (!fits_command(sender) ||
        !std::all_of(recipients.begin(), recipients.end(), [](const std::string& r) { return fits_command(r); })) {
        return ErrorText("internal client error: an address holds a character that SMTP cannot carry");
    }
    if (recipients.empty()) return ErrorText("internal client error: the message has no recipient");

    // Without a blank line the whole message counts as header and the body is empty.
    std::size_t header_end = message.find("\r\n\r\n");
    std::string_view header = message.substr(0, header_end);
    std::string_view body = header_end == std::string_view::npos ? std::string_view() : message.substr(header_end);
    // Non-ASCII bytes in the addresses or the header need SMTPUTF8; non-ASCII bytes only in the
    // body need 8BITMIME.
    bool utf8_addresses = has_non_ascii(sender) || has_non_ascii(header) ||
                          std::any_of(recipients.begin(), recipients.end(),
                                      [](const std::string& r) { return has_non_ascii(r); });
    bool eight_bit_body = has_non_ascii(body);

    std::string mail_from = "MAIL FROM:<" + std::string(sender) + ">";
    if (utf8_addresses) {
        if (!has_extension("SMTPUTF8")) {
            return ErrorText("internal client error: the server does not accept addresses or headers beyond ASCII (SMTPUTF8)");
        }
        mail_from += " SMTPUTF8";
    }
    // With SMTPUTF8, BODY=8BITMIME is added when the server offers it, but its absence is an error
    // only for an 8-bit body.
    if (eight_bit_body || utf8_addresses) {
        if (has_extension("8BITMIME")) mail_from += " BODY=8BITMIME";
        else if (eight_bit_body) return ErrorText("internal client error: the server does not accept 8-bit data (8BITMIME)");
    }
    // The size given is that of the message as passed in, before dot doubling and line-end
    // rewriting.
    if (has_extension("SIZE")) mail_from += " SIZE=" + std::to_string(message.size());
    if (auto ok = expect(mail_from, 250, 259); !ok) return ok;
    for (const std::string& recipient : recipients) {
        if (auto ok = expect("RCPT TO:<" + recipient + ">", 250, 259); !ok) return ok;
    }
    if (auto ok = expect("DATA", 354, 354); !ok) return ok;
    connection_->begin_exchange();  // the upload gets an exchange's time of its own
    if (auto written = write_data(*connection_, message); !written) {
        // A partly written DATA stream leaves the session unusable; the failure text already comes
        // from write_data.
        broken_ = true;
        return written;
    }
    auto reply = data_answer();
    if (!reply) return reply.take_error();
    // Only a 2xx reply means the server took the message.
    if (reply->code < 200 || reply->code > 299) return refusal(*reply);
    return {};
}

Result<Reply> Client::data_answer() {
    // For this one read the limit is raised to at least data_answer_wait_: a usual read limit of
    // 30 s with a wait of 10 min gives 10 min, and a larger usual limit stays as it is. The usual
    // limits are restored before the result is checked.
    const transport::Limits usual = connection_->limits();
    transport::Limits patient = usual;
    patient.read = std::max(usual.read, data_answer_wait_);
    connection_->set_limits(patient);
    connection_->begin_exchange(data_answer_wait_);
    auto reply = read_reply(*connection_);
    connection_->set_limits(usual);
    // The whole message is with the server: whether it was taken is unknown,
    // and calling it not sent would have the user send it twice.
    if (!reply) {
        broken_ = true;
        return ErrorText(std::string(delivery_unknown));
    }
    return reply;
}

Result<Reply> Client::noop() { return command("NOOP", "NOOP"); }

Result<void> Client::quit() {
    // A broken connection gets no QUIT on the wire; it is only closed.
    if (broken_) {
        close();
        return ErrorText("network error: the connection has already failed");
    }
    auto reply = command("QUIT", "QUIT");
    // The connection is closed whatever QUIT returned, so a failed QUIT still leaves nothing open.
    close();
    if (!reply) return reply.take_error();
    if (reply->code < 200 || reply->code > 299) return refusal(*reply);
    return {};
}

}  // namespace quibel::smtp
