// The one place where an account's outgoing server record becomes SMTP session
// settings (mode, trimmed host and user name, client name, 30-second limits),
// and the provider rule that decides whether a copy goes to Sent.
#pragma once

#include <string_view>

#include "platform/base/result.h"
#include "smtp_service/client/smtp_client.h"
#include "store/settings.h"

namespace quibel::smtp {

// Fails only when the host holds a NUL character (the resolver would read only
// what comes before it) or TLS cannot be prepared (the trusted roots cannot be
// loaded), with the user's sentence. Presence of host and user name is not checked here.
Result<SessionSettings> build_smtp_transport(const MailServer& server, std::string_view username,
                                             std::string_view password);

// "gmail" in any ASCII letter case, and nothing else (not trimmed).
bool is_gmail_provider(std::string_view provider);

}  // namespace quibel::smtp
