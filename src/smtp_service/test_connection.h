// The SMTP connection test behind the account form: sign in with the typed
// server, user name and password, NOOP, QUIT, and say how it went and how long
// it took. Never reads the vault or the settings; never sends a message.
#pragma once

#include <string_view>

#include "imap_service/test_connection.h"  // TestResult, shared with the IMAP test
#include "platform/transport/transport.h"
#include "store/settings.h"

namespace quibel::smtp {

TestResult smtp_test_connection(const MailServer& server, std::string_view username, std::string_view password);

// Same, with other time limits (tests of a silent server).
TestResult smtp_test_connection(const MailServer& server, std::string_view username, std::string_view password,
                                const transport::Limits& limits);

}  // namespace quibel::smtp
