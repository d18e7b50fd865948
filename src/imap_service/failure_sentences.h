// The four fixed sentences for common server failures, and the steps that pick
// one by keywords or else pass the failure on in the client's own words, trimmed
// and cut to 300 characters. Shared by friendly_imap_error and friendly_smtp_error,
// which bring their own keywords; nothing here knows a protocol.
#pragma once

#include <span>
#include <string_view>

#include "platform/base/result.h"

namespace quibel::server_failure {

inline constexpr std::string_view sign_in_rejected =
    "Sign-in was rejected. Check your username, password, and whether your provider requires an app password.";
inline constexpr std::string_view not_verified =
    "The secure connection could not be verified. Check the host and the TLS/STARTTLS setting.";
inline constexpr std::string_view unreachable =
    "The mail server could not be reached. Check the server address, port, and your connection.";
inline constexpr std::string_view too_slow = "The mail server took too long to respond.";

inline constexpr std::size_t max_passed_on_scalars = 300;

// Lower-case keywords per cause, tested in this order; the first cause with a
// keyword anywhere in the lower-cased description gives its sentence.
struct Keywords {
    std::span<const std::string_view> sign_in;
    std::span<const std::string_view> secure_connection;
    std::span<const std::string_view> unreachable;
    std::span<const std::string_view> too_slow;
};

// Any bytes are accepted: invalid UTF-8 is repaired before the text reaches the user.
ErrorText sentence_for(std::string_view description, const Keywords& keywords);

}  // namespace quibel::server_failure
