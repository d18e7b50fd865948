/*
 * Checks what the vault reports when the keyring can't serve it: a default collection locked, or
 * deleted, directly through libsecret before the vault is called. with_default_collection fetches
 * the service and the collection behind the default alias, runs the given change on them and
 * releases both. Each vault call runs through within_deadline.
 */
#include "platform/vault/vault.h"

#include <libsecret/secret.h>

#include <functional>

#include "vault_test_support.h"

namespace quibel::vault {
namespace {

using test_support::not_found_sentence;
using test_support::store_failed;
using test_support::within_deadline;

// Does `change` to the keyring's default collection.
void with_default_collection(const std::function<void(SecretService*, SecretCollection*)>& change) {
    // Both libsecret calls report into this one GError.
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr) << error->message;
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr);
    change(service, collection);
    g_object_unref(collection);
    g_object_unref(service);
}

void lock_default_collection() {
    with_default_collection([](SecretService* service, SecretCollection* collection) {
        // A one-element GList built on the stack; exactly one collection must be reported as
        // locked.
        GList one = {collection, nullptr, nullptr};
        EXPECT_EQ(secret_service_lock_sync(service, &one, nullptr, nullptr, nullptr), 1);
    });
}

// The service asks for an unlock; with nobody to answer the prompt the keyring
// stays locked, and that must read as unreachable storage, not as a lost password.
TEST(VaultLocked, LockedKeyringIsUnreachableStorageNotAMissingPassword) {
    // The item is stored before the lock, so a failed read can only come from the lock and not
    // from a missing password.
    ASSERT_TRUE(store_password("a1", "kept").ok());
    lock_default_collection();

    // The service asks for an unlock here, and no one answers that prompt.
    Result<SecretString> read = within_deadline([] { return read_saved_password("a1"); });
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().text,
              not_found_sentence("Couldn't access platform storage: The keyring holding the password is locked"));

    // A store into the locked collection fails with its own sentence, saying the keyring was not
    // unlocked.
    Result<void> stored = within_deadline([] { return store_password("a1", "new"); });
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().text,
              store_failed + "Couldn't access platform storage: The keyring is locked and was not unlocked");
}

TEST(VaultLocked, AKeyringWithoutItsDefaultCollectionSaysSo) {
    // The default collection itself is deleted, so the vault has nowhere to put the item.
    with_default_collection([](SecretService*, SecretCollection* collection) {
        EXPECT_TRUE(secret_collection_delete_sync(collection, nullptr, nullptr));
    });

    Result<void> stored = within_deadline([] { return store_password("a1", "new"); });
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().text, store_failed + "Couldn't access platform storage: The keyring has no default "
                                                  "collection to keep passwords in");
}

}  // namespace
}  // namespace quibel::vault
