#include "platform/vault/vault.h"

#include <optional>
#include <string>

#include "platform/text/utf8.h"
#include "platform/vault/secret_service.h"

namespace quibel::vault {
namespace {

constexpr std::string_view not_text = "Password data is not valid UTF-8";

std::string too_long(std::string_view what, std::size_t limit) {
    return "Value of '" + std::string(what) + "' is longer than the platform limit of " +
           std::to_string(limit) + " chars";
}

// UTF-16 code units of UTF-8 text, or nothing when the bytes are not UTF-8.
// A zero byte is a character like any other: passwords are stored with their length.
std::optional<std::size_t> utf16_units(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = text::valid_sequence_length(utf8, i);
        if (length == 0) return std::nullopt;
        units += length == 4 ? 2 : 1;  // beyond the BMP: a surrogate pair
        i += length;
    }
    return units;
}

// The checks an entry needs before the service is asked anything. The target
// name of other platforms (id + "." + service) cannot outgrow its limit once the
// id is within 513 bytes, so only the id is measured.
std::optional<std::string> entry_problem(std::string_view account_id) {
    if (account_id.size() > max_account_id_bytes) return too_long("user", max_account_id_bytes);
    // D-Bus attributes are NUL-terminated UTF-8: anything else would address
    // another item or be refused by the bus.
    if (account_id.find('\0') != std::string_view::npos || !utf16_units(account_id)) {
        return "Platform failure: The account id is not valid UTF-8 text";
    }
    return std::nullopt;
}

ErrorText sentence(std::string_view prefix, std::string_view description) {
    return wrap_error(prefix, ErrorText(std::string(description)));
}

ErrorText not_readable(std::string_view description) {
    return ErrorText("Quibel could not find the saved password for this account. "
                     "Open Settings and reconnect it. (" + std::string(description) + ")");
}

}  // namespace

Result<SecretString> read_saved_password(std::string_view account_id) {
    if (auto problem = entry_problem(account_id)) {
        return sentence("The system credential vault is unavailable", *problem);
    }
    Result<SecretString> secret = detail::lookup_secret(account_id);
    if (!secret) return not_readable(secret.error().text);
    if (!utf16_units(secret->view())) return not_readable(not_text);
    return secret;
}

Result<void> store_password(std::string_view account_id, std::string_view password) {
    if (auto problem = entry_problem(account_id)) {
        return sentence("The system credential vault is unavailable. Your account was not saved", *problem);
    }
    constexpr std::string_view failed = "Could not store the password in your system credential vault";
    const std::optional<std::size_t> units = utf16_units(password);
    if (!units) return sentence(failed, not_text);
    if (*units > max_password_utf16_units) {
        return sentence(failed, too_long("password encoded as UTF-16", 2 * max_password_utf16_units));
    }
    Result<void> stored = detail::store_secret(account_id, password);
    if (!stored) return sentence(failed, stored.error().text);
    return {};
}

void delete_password(std::string_view account_id) {
    if (entry_problem(account_id)) return;
    (void)detail::clear_secret(account_id);
}

}  // namespace quibel::vault
