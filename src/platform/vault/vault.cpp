#include "platform/vault/vault.h"

#include <optional>
#include <string>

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
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 0;
        char32_t scalar = 0;
        if (lead < 0x80) { length = 1; scalar = lead; }
        else if ((lead & 0xE0) == 0xC0) { length = 2; scalar = lead & 0x1F; }
        else if ((lead & 0xF0) == 0xE0) { length = 3; scalar = lead & 0x0F; }
        else if ((lead & 0xF8) == 0xF0) { length = 4; scalar = lead & 0x07; }
        else return std::nullopt;
        if (i + length > utf8.size()) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            scalar = (scalar << 6) | (next & 0x3F);
        }
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (scalar < smallest[length] || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
            return std::nullopt;
        }
        units += scalar >= 0x10000 ? 2 : 1;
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
