// The credential vault: one Secret Service item per account (service
// "app.quibel.mail", the account id), read, replaced and deleted here. It never
// keeps a password anywhere else, not even as a fallback file. Every call talks
// D-Bus and blocks, possibly on a keyring unlock prompt: call it from blocking
// jobs only, never on the ui_thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/base/result.h"
#include "platform/vault/secret_string.h"

namespace quibel::vault {

inline constexpr std::string_view service_name = "app.quibel.mail";
inline constexpr std::size_t max_account_id_bytes = 513;
inline constexpr std::size_t max_password_utf16_units = 1280;

// The account's saved password, or the sentence for the user when there is none
// or the keyring cannot be reached.
Result<SecretString> read_saved_password(std::string_view account_id);

// Stores the password for the account, replacing the one stored before. The
// password (UTF-8, at most 1280 UTF-16 code units) stays the caller's to wipe.
Result<void> store_password(std::string_view account_id, std::string_view password);

// Removes the account's password; a missing item or an unreachable keyring is
// not the caller's concern, so nothing is reported.
void delete_password(std::string_view account_id);

}  // namespace quibel::vault
