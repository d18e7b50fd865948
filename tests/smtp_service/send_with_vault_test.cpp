// The send job takes the account's password from the vault (a throw-away
// keyring here) before anything else, and sends nothing without one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/vault/vault.h"
#include "smtp_service/send_message.h"

namespace quibel::smtp {
namespace {

// An unset variable yields an empty string.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Counts the .eml files in the spool folder of the test SMTP server; the test expects one more
// after each accepted message.
std::size_t received_count() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(env("QUIBEL_TEST_SMTP_SPOOL"))) {
        if (entry.path().extension() == ".eml") ++count;
    }
    return count;
}

TEST(SendWithVault, SavedPasswordSignsInAndMissingOneSendsNothing) {
    Account account;
    account.id = "acc-vault";
    account.email = "me@example.org";
    account.provider = "gmail";
    account.smtp = {"127.0.0.1", static_cast<std::uint16_t>(std::stoi(env("QUIBEL_TEST_SMTP_PORT_TLS"))),
                    Security::Tls};
    account.smtp_username = env("QUIBEL_TEST_SMTP_USER");
    message::ComposeDraft draft;
    draft.to = {"you@example.org"};
    draft.text = "from the vault";

    // No password has been stored for this account yet, so the send must fail and leave the spool
    // empty.
    auto missing = smtp_send_message(account, draft);
    ASSERT_FALSE(missing.ok());
    // Comparing with a fresh vault read ties the send's error to the vault's own sentence without
    // writing that sentence into the test.
    EXPECT_EQ(missing.error().text, vault::read_saved_password(account.id).error().text);
    EXPECT_EQ(received_count(), 0u);

    ASSERT_TRUE(vault::store_password(account.id, env("QUIBEL_TEST_SMTP_PASSWORD")).ok());
    auto sent = smtp_send_message(account, draft);
    ASSERT_TRUE(sent.ok()) << sent.error().text;
    // An empty optional means the send finished with no warning; with provider "gmail" no copy to
    // Sent is attempted.
    EXPECT_FALSE(sent->has_value());
    EXPECT_EQ(received_count(), 1u);
    // Removes the password so that the next run starts without a saved one again.
    vault::delete_password(account.id);
}

}  // namespace
}  // namespace quibel::smtp
