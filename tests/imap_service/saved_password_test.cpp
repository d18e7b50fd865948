// The public jobs read the account's saved password from the vault first.
#include <gtest/gtest.h>

#include "dovecot_support.h"
#include "imap_service/message_jobs.h"
#include "imap_service/refresh.h"
#include "platform/vault/vault.h"

namespace quibel::imap {
namespace {

TEST(SavedPasswordTest, JobsUseTheVaultAndStopWithoutIt) {
    testing::seed("INBOX", 2);
    Account account = testing::test_account(Security::Tls);
    account.id = "saved-password-account";

    // No saved password: every job ends with the vault's sentence, even a move
    // that needs no connection.
    const auto missing_move = imap_move_message(account, "INBOX", "INBOX", 1);
    ASSERT_FALSE(missing_move);
    EXPECT_NE(missing_move.error().text.find("could not find the saved password"), std::string::npos)
        << missing_move.error().text;
    auto missing_refresh = imap_refresh(account, "INBOX", 100, {});
    ASSERT_FALSE(missing_refresh);
    EXPECT_EQ(missing_refresh.error().text, missing_move.error().text);

    ASSERT_TRUE(vault::store_password(account.id, testing::test_password()));
    auto refreshed = imap_refresh(account, "INBOX", 100, {});
    ASSERT_TRUE(refreshed) << refreshed.error().text;
    EXPECT_EQ(refreshed->messages.size(), 2u);
    EXPECT_TRUE(imap_set_flag(account, "INBOX", 1, "starred", true));
    auto raw = imap_fetch_raw_message(account, "INBOX", 2);
    ASSERT_TRUE(raw) << raw.error().text;
    EXPECT_TRUE(imap_move_message(account, "INBOX", "Archive", 2));
    EXPECT_TRUE(imap_delete_forever(account, "INBOX", 1));
}

}  // namespace
}  // namespace quibel::imap
