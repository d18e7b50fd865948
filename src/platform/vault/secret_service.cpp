#include "platform/vault/secret_service.h"

#include <libsecret/secret.h>

#include <string>

namespace quibel::vault::detail {
namespace {

// Items carry the schema name too (SECRET_SCHEMA_NONE), so only our own items match.
const SecretSchema& password_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "app.quibel.mail.Password";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

GHashTable* attributes_for(std::string_view account_id) {
    const std::string account(account_id);
    return secret_attributes_build(&password_schema(), "service", "app.quibel.mail",
                                   "account", account.c_str(), nullptr);
}

// No answer from the bus or the service, or a keyring that stayed locked: the
// storage itself is out of reach. Anything else the service said is its failure.
bool storage_out_of_reach(const GError* error) {
    if (error->domain == SECRET_ERROR) return error->code == SECRET_ERROR_IS_LOCKED;
    if (error->domain == G_IO_ERROR) return error->code != G_IO_ERROR_DBUS_ERROR;
    if (error->domain != G_DBUS_ERROR) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_NO_NETWORK:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            return true;
        default:
            return false;
    }
}

ErrorText storage_failure(std::string_view detail) {
    return ErrorText("Couldn't access platform storage: " + std::string(detail));
}

ErrorText describe(GError* error) {
    if (error == nullptr) return ErrorText("Platform failure: the Secret Service gave no reason");
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT) {
        return ErrorText(std::string(not_found));
    }
    const bool out_of_reach = storage_out_of_reach(error);
    g_dbus_error_strip_remote_error(error);
    if (out_of_reach) return storage_failure(error->message);
    return ErrorText("Platform failure: " + std::string(error->message));
}

// One service proxy per process (libsecret keeps it); it also negotiates the
// encrypted session that secrets travel in.
SecretService* open_service(GError** error) {
    return secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error);
}

// Asks the service to unlock the default collection; the service may prompt.
bool unlock_default_collection(SecretService* service) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretCollection) collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (collection == nullptr) return false;
    GList one = {collection, nullptr, nullptr};
    return secret_service_unlock_sync(service, &one, nullptr, nullptr, &error) > 0;
}

// The secret of the first unlocked item. An item still locked after the search
// asked to unlock it (nobody answered the prompt) means storage out of reach,
// not a missing password.
Result<SecretString> first_secret(GList* items) {
    bool all_locked = true;
    for (GList* entry = items; entry != nullptr; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        if (secret_item_get_locked(item)) continue;
        all_locked = false;
        SecretValue* value = secret_item_get_secret(item);
        if (value == nullptr) continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        SecretString secret(std::string_view(bytes, length));
        // libsecret keeps secrets in non-pageable memory and clears it on release.
        secret_value_unref(value);
        return secret;
    }
    if (all_locked) return storage_failure("The keyring holding the password is locked");
    return ErrorText("Platform failure: The Secret Service gave no secret for the item");
}

}  // namespace

Result<SecretString> lookup_secret(std::string_view account_id) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretService) service = open_service(&error);
    if (service == nullptr) return storage_failure(error ? error->message : "no Secret Service");

    g_autoptr(GHashTable) attributes = attributes_for(account_id);
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                      SECRET_SEARCH_LOAD_SECRETS);
    GList* items = secret_service_search_sync(service, &password_schema(), attributes, flags,
                                              nullptr, &error);
    if (error != nullptr) return describe(error);
    if (items == nullptr) return ErrorText(std::string(not_found));

    Result<SecretString> found = first_secret(items);
    g_list_free_full(items, g_object_unref);
    return found;
}

Result<void> store_secret(std::string_view account_id, std::string_view secret) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretService) service = open_service(&error);
    if (service == nullptr) return storage_failure(error ? error->message : "no Secret Service");

    g_autoptr(GHashTable) attributes = attributes_for(account_id);
    const std::string label = "Quibel mail password for " + std::string(account_id);
    // The value copies the secret into libsecret's non-pageable memory.
    SecretValue* value = secret_value_new(secret.empty() ? "" : secret.data(),
                                          static_cast<gssize>(secret.size()), "text/plain");
    auto store = [&] {
        return secret_service_store_sync(service, &password_schema(), attributes,
                                         SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error);
    };
    bool stored = store();
    bool declined = false;
    if (!stored && g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
        declined = !unlock_default_collection(service);
        if (!declined) {
            g_clear_error(&error);
            stored = store();
        }
    }
    secret_value_unref(value);
    if (stored) return {};
    // The service's own words for these name D-Bus objects; the user needs to
    // know what to set up instead.
    if (declined || g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return storage_failure("The keyring is locked and was not unlocked");
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return storage_failure("The keyring's prompt was dismissed");
    // GDBus answers a call on an unregistered path with UnknownMethod.
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
        g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT))
        return storage_failure("The keyring has no default collection to keep passwords in");
    return describe(error);
}

Result<void> clear_secret(std::string_view account_id) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretService) service = open_service(&error);
    if (service == nullptr) return storage_failure(error ? error->message : "no Secret Service");

    g_autoptr(GHashTable) attributes = attributes_for(account_id);
    if (secret_service_clear_sync(service, &password_schema(), attributes, nullptr, &error)) return {};
    if (error != nullptr) return describe(error);
    return ErrorText(std::string(not_found));
}

}  // namespace quibel::vault::detail
