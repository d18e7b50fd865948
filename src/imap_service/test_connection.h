// The incoming-server check of the account form: sign in with what the user
// typed, list the folders once, sign out. Reads no vault, settings or cache.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "imap_service/client/imap_client.h"
#include "store/settings.h"

namespace quibel {

// A connection test's outcome; a failed test is ok false, not a failed call.
struct TestResult {
    bool ok = false;
    std::string message;
    std::uint64_t elapsed_ms = 0;
};

}  // namespace quibel

namespace quibel::imap {

TestResult imap_test_connection(const MailServer& server, std::string_view user_name,
                                std::string_view password, const ClientOptions& options = {});

}  // namespace quibel::imap
