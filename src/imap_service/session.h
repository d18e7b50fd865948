// Opening and ending the one IMAP session of a job. connect_imap checks the
// server record, connects in the account's mode with the certificate verified,
// and signs in with LOGIN (never in the clear to a server that refused that);
// every failure is already the user's sentence.
#pragma once

#include <memory>
#include <string_view>

#include "imap_service/client/imap_client.h"
#include "imap_service/friendly_error.h"
#include "store/settings.h"
#include "platform/base/result.h"

namespace quibel::imap {

using Session = std::unique_ptr<Client>;

// The answer, before any password is sent, of a plain connection to a server
// that announced LOGINDISABLED.
inline constexpr std::string_view login_needs_encryption =
    "The incoming server does not accept passwords without encryption. Choose STARTTLS or SSL/TLS "
    "for incoming mail.";

// `options` carries the time limits; tests shorten them.
Result<Session> connect_imap(const MailServer& server, std::string_view user_name,
                             std::string_view password, const ClientOptions& options = {});

// LOGOUT after a job's success; its failure is ignored. The connection closes either way.
void end_session(Session& session);

// The sentence for a failed command after sign-in.
inline ErrorText command_failure(const ErrorText& description) {
    return friendly_imap_error(description.text, FailedAt::other);
}

}  // namespace quibel::imap
