// The four fixed sentences the SMTP tests expect, as the user reads them.
#pragma once

namespace quibel::smtp::sentences {

inline constexpr const char* kSignIn =
    "Sign-in was rejected. Check your username, password, and whether your provider requires an app password.";
inline constexpr const char* kSecure =
    "The secure connection could not be verified. Check the host and the TLS/STARTTLS setting.";
inline constexpr const char* kUnreachable =
    "The mail server could not be reached. Check the server address, port, and your connection.";
inline constexpr const char* kSlow = "The mail server took too long to respond.";

}  // namespace quibel::smtp::sentences
