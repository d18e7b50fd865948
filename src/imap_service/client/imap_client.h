// An IMAP4rev1 client session on one transport connection: the three ways of
// connecting ("tls", "starttls", "none"), tagged commands and their parsed
// answers. It never decides what to fetch or how to name folders (the jobs do),
// never sends LOGIN to a server that announced LOGINDISABLED, and never puts
// the LOGIN line or the password into a failure text.
//
// Failures are ErrorText values holding the client's own description: for a
// NO or BAD answer "<COMMAND> answered NO [CODE] server text"; transport
// failures as the transport words them ("timed out", "TLS ...", "DNS ...").
// Commands may be pipelined (RFC 3501 §5.5): a send_ call queues the command,
// which goes out with the next read, and the matching read_ call takes its
// answer. Answers are read in the order the commands were sent; reading a later
// one first keeps the earlier answers for their own reads. LOGOUT is sent and
// the connection closed without waiting for its answer.
//
// After a failure that is not the server's answer (a time limit, a dropped or
// garbled connection, an answer over its size limit) the session is lost:
// the connection is closed and every later command fails at once.
//
//   auto client = imap::Client::connect("mail.example.org", 993, imap::Mode::tls);
//   (*client)->login(user, password);
//   auto box = (*client)->select("INBOX");
//   auto uids = (*client)->uid_search("ALL");
//   (*client)->logout();
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imap_service/client/response.h"
#include "imap_service/client/syntax.h"
#include "platform/base/result.h"
#include "platform/transport/transport.h"

namespace quibel::imap {

enum class Mode { tls, starttls, none };

struct ClientOptions {
    transport::Limits limits;                          // time limits of the connection
    std::size_t max_literal = 256 * 1024 * 1024;       // larger announced literals are refused
    // All lines and literals of one command's answer together; one whole
    // message of the largest literal still fits.
    std::size_t max_answer = 256 * 1024 * 1024 + 64 * 1024;
};

struct ListedName {
    std::string path;                        // as the server sent it (modified UTF-7 kept)
    std::optional<std::string> delimiter;    // none for NIL
    std::vector<std::string> attributes;     // in the server's order, as written
};

struct StatusCounts {
    std::optional<std::uint32_t> messages;
    std::optional<std::uint32_t> unseen;
};

struct SelectedFolder {
    std::uint32_t exists = 0;
    std::optional<std::uint32_t> uid_validity;
};

class Client {
public:
    // A command queued or sent whose answer is not read yet.
    struct Sent {
        std::string tag;
        std::string name;  // the command's name in failure texts, such as "UID FETCH"
        std::string path;  // the folder a STATUS asks about
    };

    // Connects, runs TLS as `mode` asks (verifying the certificate for `host`)
    // and reads the greeting. In "starttls" mode a server without STARTTLS
    // fails here, before anything else is sent.
    static Result<std::unique_ptr<Client>> connect(std::string_view host, std::uint16_t port,
                                                   Mode mode, ClientOptions options = {});
    // Reads the greeting on a connection that is already open (and already
    // TLS where the mode is "tls"); connect() ends here, tests start here.
    static Result<std::unique_ptr<Client>> greet(std::unique_ptr<transport::Connection> connection,
                                                 ClientOptions options = {});
    ~Client();

    Result<std::vector<std::string>> capability();
    // Capabilities last announced (greeting, CAPABILITY or a [CAPABILITY] code).
    const std::vector<std::string>& capabilities() const { return capabilities_; }
    bool has_capability(std::string_view name) const;

    Result<void> login(std::string_view user, std::string_view password);
    Result<std::vector<ListedName>> list(std::string_view reference, std::string_view pattern);
    Result<StatusCounts> status(std::string_view path);  // asks MESSAGES and UNSEEN
    Result<SelectedFolder> select(std::string_view path);
    // The same commands in two halves, for pipelining. A send_ fails only on
    // an argument that cannot be sent or a session already lost.
    Result<Sent> send_status(std::string_view path);
    Result<StatusCounts> read_status(const Sent& sent);
    Result<Sent> send_select(std::string_view path);
    Result<SelectedFolder> read_select(const Sent& sent);
    Result<Sent> send_uid_fetch(std::string_view uid_set, std::string_view items);
    Result<std::vector<FetchRecord>> read_uid_fetch(const Sent& sent);
    Result<Sent> send_uid_store(std::string_view uid_set, std::string_view change);
    Result<Sent> send_uid_move(std::string_view uid_set, std::string_view path);
    // The answer of any sent command, its untagged data dropped: OK or the failure.
    Result<void> read_done(const Sent& sent);
    Result<std::vector<std::uint32_t>> uid_search(std::string_view criteria);
    // Every FETCH answer in arrival order, unfiltered; `items` as "(UID FLAGS ...)".
    Result<std::vector<FetchRecord>> uid_fetch(std::string_view uid_set, std::string_view items);
    Result<void> uid_store(std::string_view uid_set, std::string_view change);
    Result<void> uid_copy(std::string_view uid_set, std::string_view path);
    Result<void> uid_move(std::string_view uid_set, std::string_view path);
    Result<void> uid_expunge(std::string_view uid_set);
    Result<void> expunge();
    // The same commands with typed arguments, as the jobs use them; the text
    // forms above write their arguments as given, for tests that speak IMAP.
    Result<Sent> send_uid_fetch(const UidSet& uids, const FetchItems& items);
    Result<std::vector<FetchRecord>> uid_fetch(const UidSet& uids, const FetchItems& items);
    Result<Sent> send_uid_store(const UidSet& uids, const FlagChange& change);
    Result<void> uid_store(const UidSet& uids, const FlagChange& change);
    Result<Sent> send_uid_move(const UidSet& uids, std::string_view path);
    Result<void> uid_copy(const UidSet& uids, std::string_view path);
    Result<void> uid_expunge(const UidSet& uids);
    Result<std::vector<std::uint32_t>> uid_search(const SearchKey& criteria);
    // APPEND with an optional flag list such as "(\Seen)"; waits for the
    // server's continuation before sending the message bytes.
    Result<void> append(std::string_view path, std::string_view flags, std::string_view message);
    // Sends LOGOUT and closes at once: its answer can change nothing. Fails
    // only when the command could not be sent.
    Result<void> logout();
    void close();

    // True once a failure other than a server's NO or BAD ended the session.
    bool connection_lost() const { return lost_.has_value(); }

    // Tagged command lines sent so far, for tests; LOGIN is kept as "LOGIN".
    const std::vector<std::string>& sent_commands() const { return sent_; }
    // Tagged commands written by every session of this process so far, for benchmarks.
    static std::uint64_t commands_sent_in_process();

private:
    explicit Client(std::unique_ptr<transport::Connection> connection, ClientOptions options);
    // Sends "<tag> <command>" and reads up to its tagged answer. NO and BAD
    // become failures named by `name`; untagged responses are returned.
    Result<std::vector<Response>> run(std::string_view command, std::string_view name);
    // Queues "<tag> <command>" behind the commands in flight.
    Result<Sent> send_command(std::string_view command, std::string_view name);
    // The untagged responses of a sent command, as run() answers them.
    Result<std::vector<Response>> answer_of(const Sent& sent);
    Result<std::vector<Response>> read_next_answer(const Sent& sent);
    // Writes the queued commands; a failure loses the session.
    Result<void> flush();
    Result<Response> read_until_tagged(const std::string& tag, std::string_view name,
                                       std::vector<Response>& untagged);
    Result<void> start_tls_upgrade(std::string_view host);
    void note_capabilities(const Response& response);
    std::string next_tag();
    // Queues one tagged line as the start of an exchange.
    Result<void> send_tagged(const std::string& tag, std::string_view command);
    Result<void> send_bytes(std::string_view bytes);
    // Records why the session cannot go on, closes the connection, answers the failure.
    ErrorText lose(ErrorText failure);

    std::unique_ptr<transport::Connection> connection_;
    ClientOptions options_;
    std::vector<std::string> capabilities_;
    std::vector<std::string> sent_;
    unsigned next_tag_ = 1;
    std::string outgoing_;                 // queued bytes not yet written
    std::deque<Sent> in_flight_;           // sent, answers not yet read, oldest first
    std::map<std::string, Result<std::vector<Response>>> read_ahead_;  // by tag
    std::optional<ErrorText> lost_;
};

}  // namespace quibel::imap
