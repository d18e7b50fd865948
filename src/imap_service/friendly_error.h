// friendly_imap_error: turns a failure of the IMAP client into the one sentence
// the user sees (sign-in rejected, connection not verified, server unreachable,
// server too slow, or else the client's own words). Pure: no state, no I/O.
#pragma once

#include <string_view>

#include "platform/base/result.h"

namespace quibel::imap {

// Where the failure happened. A NO with a response code ("NO [...]") means a
// refused sign-in only as the answer to LOGIN: servers also answer a move or an
// append into a missing folder with "NO [TRYCREATE] ...". Pass `login` for the
// failure of the LOGIN command itself, `other` for everything else (connecting,
// TLS, greeting, CAPABILITY, STARTTLS and every command after sign-in).
enum class FailedAt { login, other };

// `description` is the client's full description of the failure: for a NO or BAD
// answer the server's own response text with its bracketed code, for a socket
// failure the system's message, for TLS the TLS layer's description.
ErrorText friendly_imap_error(std::string_view description, FailedAt failed_at);

}  // namespace quibel::imap
