/*
 * Runs the vault's store, read and delete against a real Secret Service. The tests cover round
 * trips of non-BMP text and embedded zero bytes, one labelled item per account, foreign bytes
 * under the vault's schema, the UTF-16 and account-id length limits, and first use from many
 * threads. read_text turns a failed read into "error: " plus its text, so each check is a single
 * string comparison. labels_in_default_collection reads the keyring directly through libsecret to
 * see what the vault really stored.
 */
#include "platform/vault/vault.h"

#include <libsecret/secret.h>

#include <string>
#include <thread>
#include <vector>

#include "vault_test_support.h"

namespace quibel::vault {
namespace {

using test_support::not_found_sentence;
using test_support::store_failed;

// Success gives the password's bytes; failure gives "error: " plus the error text.
std::string read_text(std::string_view account_id) {
    Result<SecretString> password = read_saved_password(account_id);
    if (!password) return "error: " + password.error().text;
    return std::string(password->view());
}

// One code point outside the BMP: 4 bytes in UTF-8 and 2 units in UTF-16.
const std::string emoji = "\xF0\x9F\x98\x80";         // U+1F600, two UTF-16 units
// Mixes a 2-byte UTF-8 character with two 4-byte ones, so the round trip covers more than ASCII.
const std::string non_bmp_password = "p\xC3\xA4ss " + emoji + "\xF0\x9D\x84\x9E";  // ä, 😀, 𝄞

TEST(Vault, StoresReadsBackReplacesAndDeletes) {
    ASSERT_TRUE(store_password("a1", non_bmp_password).ok());
    EXPECT_EQ(read_text("a1"), non_bmp_password);

    // Storing again under the same id replaces the password.
    ASSERT_TRUE(store_password("a1", "second").ok());
    EXPECT_EQ(read_text("a1"), "second");

    // Passwords are stored with their length, so an embedded zero survives.
    const std::string with_zero("x\0y", 3);
    ASSERT_TRUE(store_password("a2", with_zero).ok());
    EXPECT_EQ(read_text("a2"), with_zero);
    EXPECT_EQ(read_text("a1"), "second") << "accounts must not share an item";

    // After a delete the read fails with the not-found sentence; deleting a second time has
    // nothing to remove.
    delete_password("a1");
    EXPECT_EQ(read_text("a1"), "error: " + not_found_sentence("No matching credential found"));
    delete_password("a1");  // nothing left to delete: still no sentence, no crash
    EXPECT_EQ(read_text("a2"), with_zero);
}

TEST(Vault, MissingItemIsNoMatchingCredential) {
    EXPECT_EQ(read_text("never-stored"), "error: " + not_found_sentence("No matching credential found"));
}

// Labels of the items for `account_id` in the default collection, read the way a
// keyring manager would read them, past the vault's own code.
std::vector<std::string> labels_in_default_collection(const std::string& account_id) {
    std::vector<std::string> labels;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr) { ADD_FAILURE() << error->message; g_error_free(error); return labels; }
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_LOAD_ITEMS, nullptr, &error);
    if (collection == nullptr) { ADD_FAILURE() << "no default collection"; g_object_unref(service); return labels; }
    GList* items = secret_collection_get_items(collection);
    for (GList* entry = items; entry != nullptr; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        GHashTable* attributes = secret_item_get_attributes(item);
        auto attribute = [&](const char* name) {
            auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
            return std::string(value ? value : "");
        };
        // An item counts only if both attributes match the vault's: account equal to the id and
        // service equal to "app.quibel.mail".
        if (attribute("account") == account_id && attribute("service") == "app.quibel.mail") {
            gchar* label = secret_item_get_label(item);
            labels.emplace_back(label);
            g_free(label);
        }
        // Each item's attribute table and label are owned here, so both are released inside the
        // loop.
        g_hash_table_unref(attributes);
    }
    // The list holds one reference per item; g_list_free_full drops each of them.
    g_list_free_full(items, g_object_unref);
    g_object_unref(collection);
    g_object_unref(service);
    return labels;
}

TEST(Vault, OneLabelledItemPerAccountInTheDefaultCollection) {
    const std::vector<std::string> one_item = {"Quibel mail password for acct-7"};
    ASSERT_TRUE(store_password("acct-7", "pw").ok());
    EXPECT_EQ(labels_in_default_collection("acct-7"), one_item);
    ASSERT_TRUE(store_password("acct-7", "replaced").ok());
    // Replacing a password must update the one item, not add a second item with the same label.
    EXPECT_EQ(labels_in_default_collection("acct-7"), one_item) << "a replaced password leaves one item";
    delete_password("acct-7");
    EXPECT_TRUE(labels_in_default_collection("acct-7").empty());
}

// Another program (or an older build) may have left bytes that are not text
// under our schema; they must not reach a server as a password.
TEST(Vault, StoredBytesThatAreNotTextAreRefused) {
    // The schema is built here with the vault's name and attributes, so these bytes look to the
    // vault like its own item.
    SecretSchema schema{};
    schema.name = "app.quibel.mail.Password";
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // Three bytes that are not valid UTF-8, stored raw under the binary content type.
    SecretValue* bytes = secret_value_new("\xFF\xFE\xC0", 3, "application/octet-stream");
    GError* error = nullptr;
    ASSERT_TRUE(secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "foreign", bytes,
                                                  nullptr, &error, "service", "app.quibel.mail",
                                                  "account", "foreign", nullptr));
    secret_value_unref(bytes);
    EXPECT_EQ(read_text("foreign"), "error: " + not_found_sentence("Password data is not valid UTF-8"));
}

TEST(Vault, PasswordLimitIsCountedInUtf16Units) {
    std::string emoji_1280;
    // 640 emoji at 2 units each make 1280 UTF-16 units.
    for (int i = 0; i < 640; ++i) emoji_1280 += emoji;
    // The 2560 in the sentence is the byte size of 1280 UTF-16 units at 2 bytes each. So 1280
    // units fit, and 1281 fail, whether from 1281 ASCII characters or 1279 plus one 2-unit emoji.
    const std::string too_long = store_failed +
        "Value of 'password encoded as UTF-16' is longer than the platform limit of 2560 chars";
    struct Case { const char* what; std::string password; std::string sentence; };
    const Case cases[] = {
        {"1280 ASCII units", std::string(1280, 'a'), ""},
        {"640 emoji, 1280 units", emoji_1280, ""},
        {"1281 ASCII units", std::string(1281, 'b'), too_long},
        {"1279 units and one emoji", std::string(1279, 'c') + emoji, too_long},
        {"not UTF-8", "bad\xFF", store_failed + "Password data is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        // "before" is stored again at the start of each case, so a refused store can be shown to
        // leave the old password in place.
        ASSERT_TRUE(store_password("limits", "before").ok());
        Result<void> stored = store_password("limits", c.password);
        if (c.sentence.empty()) {
            EXPECT_TRUE(stored.ok()) << c.what << ": " << stored.error().text;
            EXPECT_EQ(read_text("limits"), c.password) << c.what;
        } else {
            ASSERT_FALSE(stored.ok()) << c.what;
            EXPECT_EQ(stored.error().text, c.sentence) << c.what;
            EXPECT_EQ(read_text("limits"), "before") << c.what << ": a refused password must lose nothing";
        }
    }
}

TEST(Vault, AccountIdOver513BytesIsRefusedBeforeTheService) {
    // 513 bytes is the largest id that is accepted; 514 is the first that is refused.
    const std::string longest(513, 'i');
    ASSERT_TRUE(store_password(longest, "pw").ok());
    EXPECT_EQ(read_text(longest), "pw");

    const std::string over(514, 'i');
    const std::string description = "Value of 'user' is longer than the platform limit of 513 chars";
    Result<void> stored = store_password(over, "pw");
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().text,
              "The system credential vault is unavailable. Your account was not saved: " + description);
    // The read sentence differs from the store sentence only in its ending: no "Your account was
    // not saved".
    EXPECT_EQ(read_text(over), "error: The system credential vault is unavailable: " + description);
    // The delete of the refused id must not touch the 513-byte id that shares its first 513 bytes.
    delete_password(over);
    EXPECT_EQ(read_text(longest), "pw") << "an over-long id must not reach a shorter id's item";
}

TEST(Vault, ConcurrentFirstUseFromManyThreads) {
    std::vector<std::thread> workers;
    // Each thread writes only its own slot, so the vector needs no lock.
    std::vector<std::string> outcomes(8);
    for (int i = 0; i < 8; ++i) {
        workers.emplace_back([i, &outcomes] {
            const std::string id = "parallel-" + std::to_string(i);
            const std::string password = "pw-" + std::to_string(i) + emoji;
            Result<void> stored = store_password(id, password);
            // A slot reads "ok" only if the store succeeded and the read returned the same
            // password; otherwise it holds the text that explains the failure.
            outcomes[i] = stored ? (read_text(id) == password ? "ok" : "read back " + read_text(id))
                                 : stored.error().text;
        });
    }
    for (auto& worker : workers) worker.join();
    for (const auto& outcome : outcomes) EXPECT_EQ(outcome, "ok");
}

}  // namespace
}  // namespace quibel::vault
