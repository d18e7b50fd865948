// Opening and ending the one IMAP session of a job. connect_imap checks the
// server record, connects in the account's mode with the certificate verified,
// and signs in with LOGIN; every failure is already the user's sentence.
#pragma once

#include <memory>
#include <string_view>

#include "imap_service/client/imap_client.h"
#include "imap_service/friendly_error.h"
#include "store/settings.h"
#include "platform/base/result.h"

namespace quibel::imap {

using Session = std::unique_ptr<Client>;

// A server that announced LOGINDISABLED gets no LOGIN: in the clear it wants
// encryption first; over TLS it offers no password sign-in at all.
inline constexpr std::string_view login_needs_encryption =
    "The incoming server does not accept passwords without encryption. Choose STARTTLS or SSL/TLS "
    "for incoming mail.";
inline constexpr std::string_view login_not_offered =
    "The incoming server does not allow signing in with a username and password.";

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
