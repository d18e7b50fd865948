// friendly_smtp_error: turns a failure of the SMTP client into the one sentence
// the user sees (sign-in rejected, connection not verified, server unreachable,
// server too slow, or else the client's own words). Pure: no state, no I/O.
#pragma once

#include <string_view>

#include "platform/base/result.h"

namespace quibel::smtp {

// `description` is the client's description: a kind, then ": " and the cause
// when there is one, e.g. "permanent error (535): 5.7.8 Authentication failed",
// "transient error (421): ...", "Connection error: Connection refused",
// "network error: ...", "tls error: ...".
ErrorText friendly_smtp_error(std::string_view description);

}  // namespace quibel::smtp
