// The vault's few calls on the Secret Service (libsecret). Failures come back as
// the vault's descriptions ("No matching credential found", "Couldn't access
// platform storage: ...", "Platform failure: ..."), not yet as sentences.
#pragma once

#include <string_view>

#include "platform/base/result.h"
#include "platform/vault/secret_string.h"

namespace quibel::vault::detail {

inline constexpr std::string_view not_found = "No matching credential found";

// The raw bytes stored for the account; the caller checks that they are text.
Result<SecretString> lookup_secret(std::string_view account_id);

// Creates or replaces the account's item in the default collection, unlocking
// the collection through the service when it is locked.
Result<void> store_secret(std::string_view account_id, std::string_view secret);

Result<void> clear_secret(std::string_view account_id);

}  // namespace quibel::vault::detail
