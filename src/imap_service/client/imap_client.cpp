// Session set-up and the command/answer loop.
#include "imap_service/client/imap_client.h"

#include <atomic>

#include "imap_service/client/ascii.h"
#include "imap_service/client/quoting.h"
#include "platform/text/redact.h"

namespace quibel::imap {
namespace {

// Counts tagged commands queued by every Client in the process; relaxed ordering is enough because
// the value is only ever read back as a running total and orders no other memory.
std::atomic<std::uint64_t> commands_sent{0};

// Splits on single blanks and drops empty pieces: "IMAP4rev1  IDLE " gives "IMAP4rev1" and "IDLE".
// It is used only for the word list inside a [CAPABILITY ...] response code.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) words.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

}  // namespace

Client::Client(std::unique_ptr<transport::Connection> connection, ClientOptions options)
    : connection_(std::move(connection)), options_(options) {}

// Destruction closes the connection without sending LOGOUT; a polite end needs logout() first.
Client::~Client() { close(); }

void Client::close() {
    if (connection_) connection_->close();
}

// Tags run A1, A2, A3, ... per client, so within one session each answer can be matched to exactly
// one command.
std::string Client::next_tag() { return "A" + std::to_string(next_tag_++); }

// Only the first loss is kept, so a later failure that the closed connection itself causes never
// replaces the original reason. This caller still gets the failure it passed in.
ErrorText Client::lose(ErrorText failure) {
    if (!lost_) lost_ = failure;
    close();
    return failure;
}

Result<void> Client::flush() {
    if (lost_) return *lost_;
    if (outgoing_.empty()) return {};
    // Moving the bytes out before writing means a failed write leaves nothing queued to be written
    // again; the clear() gives the moved-from string a definite empty state.
    std::string bytes = std::move(outgoing_);
    outgoing_.clear();
    if (auto written = connection_->write_all(bytes); !written) return lose(written.take_error());
    return {};
}

Result<void> Client::send_bytes(std::string_view bytes) {
    if (lost_) return *lost_;
    // Unlike send_tagged, this writes at once, together with any commands still queued ahead of
    // these bytes.
    outgoing_ += bytes;
    return flush();
}

Result<void> Client::send_tagged(const std::string& tag, std::string_view command) {
    if (lost_) return *lost_;
    connection_->begin_exchange();
    // Counted when queued, not when written, so a command whose write later fails is still
    // counted.
    commands_sent.fetch_add(1, std::memory_order_relaxed);
    // Queued, not written: commands sent together leave in one write, so no
    // small segment waits on the acknowledgement of the one before.
    outgoing_ += tag + " " + std::string(command) + "\r\n";
    return {};
}

std::uint64_t Client::commands_sent_in_process() { return commands_sent.load(std::memory_order_relaxed); }

// Compares names without regard to ASCII case, so an announced "starttls" matches "STARTTLS".
bool Client::has_capability(std::string_view name) const {
    for (const auto& capability : capabilities_)
        if (equal_ignoring_ascii_case(capability, name)) return true;
    return false;
}

// There are two sources. A response code such as "CAPABILITY IMAP4rev1 IDLE" (in a greeting or a
// tagged OK) replaces the list with its words. An untagged "* CAPABILITY ..." replaces it with
// every data item after the first. Any other response leaves the list as it was. The size > 11
// test needs at least one character after "CAPABILITY ", so a bare code "CAPABILITY" is ignored.
void Client::note_capabilities(const Response& response) {
    if (response.code.size() > 11 && equal_ignoring_ascii_case(response.code.substr(0, 11), "CAPABILITY ")) {
        capabilities_ = words_of(std::string_view(response.code).substr(11));
    } else if (!response.data.empty() && response.data[0].is_atom("CAPABILITY")) {
        capabilities_.clear();
        for (std::size_t i = 1; i < response.data.size(); ++i)
            capabilities_.push_back(response.data[i].text);
    }
}

Result<std::unique_ptr<Client>> Client::connect(std::string_view host, std::uint16_t port, Mode mode,
                                                ClientOptions options) {
    auto connection = transport::Connection::open(host, port, options.limits);
    if (!connection) return connection.take_error();
    // In tls mode the handshake comes before the greeting, so the greeting is read already
    // encrypted. In starttls mode the greeting is read in the clear and the upgrade follows. Mode
    // none does neither. A failure at any step drops the connection with its owning pointer.
    if (mode == Mode::tls) {
        if (auto tls = (*connection)->start_tls(host); !tls) return tls.take_error();
    }
    auto client = greet(std::move(*connection), options);
    if (!client) return client;
    if (mode == Mode::starttls) {
        if (auto upgraded = (*client)->start_tls_upgrade(host); !upgraded) return upgraded.take_error();
    }
    return client;
}

Result<std::unique_ptr<Client>> Client::greet(std::unique_ptr<transport::Connection> connection,
                                              ClientOptions options) {
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<Client> client(new Client(std::move(connection), options));
    AnswerBudget budget{options.max_literal, options.max_answer};
    auto greeting = read_response(*client->connection_, budget);
    if (!greeting) return greeting.take_error();
    // Only an untagged OK or PREAUTH is accepted. A BYE gets a text carrying the server's status
    // line; anything else, a NO or a tagged line for example, gets the general refusal.
    if (greeting->kind != Response::Kind::untagged ||
        (greeting->status != "OK" && greeting->status != "PREAUTH")) {
        if (greeting->status == "BYE")
            return ErrorText("The mail server turned the connection away: " + greeting->status_line());
        return ErrorText("The mail server did not greet as an IMAP server");
    }
    // A [CAPABILITY ...] code in the greeting fills the list; without one the list stays empty
    // until CAPABILITY is run.
    client->note_capabilities(*greeting);
    return client;
}

Result<void> Client::start_tls_upgrade(std::string_view host) {
    // The list is asked for afresh, so the STARTTLS check does not rest only on whatever the
    // greeting announced.
    auto capabilities = capability();
    if (!capabilities) return capabilities.take_error();
    if (!has_capability("STARTTLS")) {
        return ErrorText("The mail server does not offer STARTTLS, so no TLS connection could be made");
    }
    auto started = run("STARTTLS", "STARTTLS");
    if (!started) return started.take_error();
    // Bytes that arrived with the OK were sent in the clear and could be
    // injected by anyone on the path; a client must not read them as TLS answers.
    if (connection_->buffered() > 0) {
        return ErrorText("TLS refused: the mail server sent data after its STARTTLS answer, "
                         "before encryption began");
    }
    if (auto tls = connection_->start_tls(host); !tls) return tls.take_error();
    capabilities_.clear();  // what was announced in the clear is not trusted
    // The list is asked for again over TLS, so later checks such as LOGINDISABLED see what the
    // server announced after encryption began.
    auto again = capability();
    if (!again) return again.take_error();
    return {};
}

Result<Response> Client::read_until_tagged(const std::string& tag, std::string_view name,
                                           std::vector<Response>& untagged) {
    // The command must be written before its answer can come; this write also sends every other
    // command queued behind it.
    if (auto written = flush(); !written) return written.take_error();
    AnswerBudget budget{options_.max_literal, options_.max_answer};
    // Remembers an untagged BYE, so that if the connection then fails the loss names the server's
    // farewell instead of the transport's wording.
    std::string farewell;
    for (;;) {
        auto response = read_response(*connection_, budget);
        if (!response) {
            if (!farewell.empty()) return lose(ErrorText("The mail server ended the session: " + farewell));
            return lose(response.take_error());
        }
        if (response->kind == Response::Kind::tagged) {
            if (response->tag != tag) continue;  // an answer to nothing we sent
            note_capabilities(*response);
            // A NO or BAD fails only this command; the session is not lost and later commands
            // still run.
            if (response->status != "OK") {
                return ErrorText(std::string(name) + " answered " + response->status_line());
            }
            return std::move(*response);
        }
        if (response->kind == Response::Kind::continuation) {
            // The continuation ends the read and goes back to the caller; read_next_answer treats
            // it as fatal.
            return std::move(*response);
        }
        if (response->status == "BYE") farewell = response->status_line();
        note_capabilities(*response);
        untagged.push_back(std::move(*response));
    }
}

Result<std::vector<Response>> Client::run(std::string_view command, std::string_view name) {
    auto sent = send_command(command, name);
    if (!sent) return sent.take_error();
    return answer_of(*sent);
}

// Only the name "LOGIN" is recorded for a login, so its arguments, the password among them, never
// reach sent_commands(). The command joins in_flight_ only after it is queued, so a queuing
// failure leaves nothing waiting for an answer.
Result<Client::Sent> Client::send_command(std::string_view command, std::string_view name) {
    if (lost_) return *lost_;
    Sent sent{next_tag(), std::string(name), {}};
    sent_.push_back(name == "LOGIN" ? std::string("LOGIN") : std::string(command));
    if (auto queued = send_tagged(sent.tag, command); !queued) return queued.take_error();
    in_flight_.push_back(sent);
    return sent;
}

Result<std::vector<Response>> Client::answer_of(const Sent& sent) {
    // An answer read earlier for a later command is handed out once and then erased, failures
    // included. For example, with A1, A2 and A3 in flight, answer_of(A2) reads A1's answer into
    // read_ahead_ and returns A2's; a later answer_of(A1) finds A1's answer here.
    if (auto kept = read_ahead_.find(sent.tag); kept != read_ahead_.end()) {
        auto answer = std::move(kept->second);
        read_ahead_.erase(kept);
        return answer;
    }
    // Answers come in the order the commands went out: those before this one are read first.
    while (!in_flight_.empty()) {
        const Sent next = std::move(in_flight_.front());
        in_flight_.pop_front();
        auto answer = read_next_answer(next);
        if (next.tag == sent.tag) return answer;
        read_ahead_.emplace(next.tag, std::move(answer));
    }
    // When the tag is neither kept nor in flight, every command still in flight has been read and
    // kept by now; a recorded loss is reported ahead of "was not sent".
    if (lost_) return *lost_;
    return ErrorText(sent.name + " was not sent");
}

Result<std::vector<Response>> Client::read_next_answer(const Sent& sent) {
    std::vector<Response> untagged;
    auto answer = read_until_tagged(sent.tag, sent.name, untagged);
    if (!answer) return answer.take_error();
    if (answer->kind == Response::Kind::continuation) {
        // It now waits for data that will never come: nothing more can be said on this line.
        return lose(ErrorText("The mail server asked for more of " + sent.name + " than the client sends"));
    }
    return untagged;
}

Result<void> Client::read_done(const Sent& sent) {
    auto answer = answer_of(sent);
    if (!answer) return answer.take_error();
    return {};
}

// Returns the list as note_capabilities left it; if the answer holds no capability data, the
// earlier list stays.
Result<std::vector<std::string>> Client::capability() {
    auto answer = run("CAPABILITY", "CAPABILITY");
    if (!answer) return answer.take_error();
    return capabilities_;
}

Result<void> Client::login(std::string_view user, std::string_view password) {
    // RFC 3501: the server has said it will refuse LOGIN here; the password would cross for nothing.
    if (has_capability("LOGINDISABLED")) {
        return ErrorText("LOGIN was not sent: the mail server announced LOGINDISABLED");
    }
    // Both arguments are quoted before anything is queued, so a CR, LF or NUL in either fails
    // without touching the session.
    auto quoted_user = quote_imap_string(user, "user name");
    if (!quoted_user) return quoted_user.take_error();
    auto quoted_password = quote_imap_string(password, "password");
    if (!quoted_password) return quoted_password.take_error();
    auto answer = run("LOGIN " + *quoted_user + " " + *quoted_password, "LOGIN");
    if (!answer) {
        // A server may repeat the password in its refusal, as sent or as written in the command.
        const std::string_view escaped =
            std::string_view(*quoted_password).substr(1, quoted_password->size() - 2);
        const std::string_view secrets[] = {password, escaped};
        ErrorText hidden(text::hide_secrets(answer.error().text, secrets));
        // If this failure lost the session, the stored reason is replaced too, because later
        // commands return lost_ as their failure.
        if (lost_) lost_ = hidden;  // later commands answer with this text
        return hidden;
    }
    return {};
}

Result<void> Client::logout() {
    // After LOGOUT nothing more is sent, whatever the answer; waiting for it
    // would only hold a finished job on a slow or dying link.
    auto sent = send_command("LOGOUT", "LOGOUT");
    // send_command only queues, so flush() is what puts LOGOUT on the wire. If queuing failed
    // nothing is written, and close() runs in either case.
    Result<void> written = sent ? flush() : Result<void>(sent.take_error());
    close();
    return written;
}

}  // namespace quibel::imap
