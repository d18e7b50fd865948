// Helpers for tests that run under tests/support/with-dovecot: the test
// account in each connection mode and fast seeding of the maildir.
#pragma once

#include <cstdlib>
#include <string>

#include "store/settings.h"

namespace quibel::imap::testing {

inline std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

inline Account test_account(Security security, std::string host = "localhost") {
    Account account;
    account.id = "test-account";
    account.imap.host = std::move(host);
    account.imap.security = security;
    account.imap.port = static_cast<std::uint16_t>(std::stoi(
        env(security == Security::Tls ? "QUIBEL_TEST_IMAP_PORT_TLS" : "QUIBEL_TEST_IMAP_PORT_PLAIN")));
    account.imap_username = env("QUIBEL_TEST_IMAP_USER");
    return account;
}

inline std::string test_password() { return env("QUIBEL_TEST_IMAP_PASSWORD"); }

// Writes `count` messages "Message k" (k from `start`) into a folder; larger k is newer.
inline void seed(const std::string& folder, int count, const std::string& options = "") {
    const std::string command = "'" + env("QUIBEL_TEST_SEED_MAILDIR") + "' '" + env("QUIBEL_TEST_MAILDIR") +
                                "' '" + folder + "' " + std::to_string(count) + " " + options;
    if (std::system(command.c_str()) != 0) std::abort();
}

}  // namespace quibel::imap::testing
