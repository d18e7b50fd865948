// The SMTP connection test behind the account form: sign in with the typed
// server, user name and password, NOOP, QUIT, and say how it went and how long
// it took. Never reads the vault or the settings; never sends a message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/transport/transport.h"
#include "store/settings.h"

namespace quibel::smtp {

struct TestResult {
    bool ok = false;
    std::string message;
    std::uint64_t elapsed_ms = 0;
};

TestResult smtp_test_connection(const MailServer& server, std::string_view username, std::string_view password);

// Same, with other time limits (tests of a silent server).
TestResult smtp_test_connection(const MailServer& server, std::string_view username, std::string_view password,
                                const transport::Limits& limits);

}  // namespace quibel::smtp
