// Keeping secrets out of texts that came back from a server: some servers
// repeat what they were sent (a password, its Base64 form) in their refusal.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quibel::text {

// `text` with every occurrence of each secret replaced by "..."; empty secrets
// are skipped.
std::string hide_secrets(std::string_view text, std::span<const std::string_view> secrets);

// Whether any non-empty secret occurs in `text`.
bool shows_secret(std::string_view text, std::span<const std::string_view> secrets);

}  // namespace quibel::text
