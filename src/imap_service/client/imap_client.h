// An IMAP4rev1 client session on one transport connection: the three ways of
// connecting ("tls", "starttls", "none"), tagged commands and their parsed
// answers. It never decides what to fetch or how to name folders (the jobs do),
// never sends LOGIN to a server that announced LOGINDISABLED, and never puts
// the LOGIN line or the password into a failure text.
//
// Failures are ErrorText values holding the client's own description: for a
// NO or BAD answer "<COMMAND> answered NO [CODE] server text"; transport
// failures as the transport words them ("timed out", "TLS ...", "DNS ...").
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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imap_service/client/response.h"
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
    Result<std::vector<std::uint32_t>> uid_search(std::string_view criteria);
    // Every FETCH answer in arrival order, unfiltered; `items` as "(UID FLAGS ...)".
    Result<std::vector<FetchRecord>> uid_fetch(std::string_view uid_set, std::string_view items);
    Result<void> uid_store(std::string_view uid_set, std::string_view change);
    Result<void> uid_copy(std::string_view uid_set, std::string_view path);
    Result<void> uid_move(std::string_view uid_set, std::string_view path);
    Result<void> uid_expunge(std::string_view uid_set);
    Result<void> expunge();
    // APPEND with an optional flag list such as "(\Seen)"; waits for the
    // server's continuation before sending the message bytes.
    Result<void> append(std::string_view path, std::string_view flags, std::string_view message);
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
    Result<Response> read_until_tagged(const std::string& tag, std::string_view name,
                                       std::vector<Response>& untagged);
    Result<void> start_tls_upgrade(std::string_view host);
    void note_capabilities(const Response& response);
    std::string next_tag();
    // Sends one tagged line as the start of an exchange; a failure loses the session.
    Result<void> send_tagged(const std::string& tag, std::string_view command);
    Result<void> send_bytes(std::string_view bytes);
    // Records why the session cannot go on, closes the connection, answers the failure.
    ErrorText lose(ErrorText failure);

    std::unique_ptr<transport::Connection> connection_;
    ClientOptions options_;
    std::vector<std::string> capabilities_;
    std::vector<std::string> sent_;
    unsigned next_tag_ = 1;
    std::optional<ErrorText> lost_;
};

}  // namespace quibel::imap
