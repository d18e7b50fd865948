/*
 * Opens a signed-in IMAP session from saved server settings and credentials, and ends one.
 * connect_imap checks the host and user, maps the security setting to a connection mode, connects,
 * and logs in. Only in the clear does it first learn the capabilities, so that LOGINDISABLED stops
 * the password from being sent. Each failure becomes a user-facing sentence.
 */
#include "imap_service/session.h"

#include <string>

#include "platform/text/utf8.h"

namespace quibel::imap {

Result<Session> connect_imap(const MailServer& server, std::string_view user_name,
                             std::string_view password, const ClientOptions& options) {
    // Host and user are trimmed, but the password is passed on as given.
    const std::string host(text::trim(server.host));
    if (host.empty()) return ErrorText("The incoming mail server address is missing.");
    if (host.find('\0') != std::string::npos)
        return ErrorText("The incoming mail server address cannot contain a NUL character.");
    const std::string user(text::trim(user_name));
    if (user.empty()) return ErrorText("The incoming mail username is missing.");

    Mode mode = Mode::none;
    if (server.security == Security::Tls) mode = Mode::tls;
    else if (server.security == Security::Starttls) mode = Mode::starttls;

    auto client = Client::connect(host, server.port, mode, options);
    if (!client) return friendly_imap_error(client.error().text, FailedAt::other);
    if (mode == Mode::none) {
        // In the clear the password may only go to a server that did not
        // refuse it (LOGINDISABLED), so the capabilities must be known first.
        if ((*client)->capabilities().empty()) {
            if (auto asked = (*client)->capability(); !asked)
                return friendly_imap_error(asked.error().text, FailedAt::other);
        }
        if ((*client)->has_capability("LOGINDISABLED")) return ErrorText(std::string(login_needs_encryption));
    }
    if (auto signed_in = (*client)->login(user, password); !signed_in) {
        return friendly_imap_error(signed_in.error().text, FailedAt::login);
    }
    return std::move(*client);
}

void end_session(Session& session) {
    // The LOGOUT result is ignored, so the connection is closed even when the server does not
    // answer.
    if (!session) return;
    (void)session->logout();
    session->close();
}

}  // namespace quibel::imap
