#include "platform/text/redact.h"

namespace quibel::text {

std::string hide_secrets(std::string_view text, std::span<const std::string_view> secrets) {
    std::string shown(text);
    for (std::string_view secret : secrets) {
        if (secret.empty()) continue;
        // The search goes on after each "...": a secret made of dots must not find itself again.
        for (std::size_t at = shown.find(secret); at != std::string::npos; at = shown.find(secret, at + 3)) {
            shown.replace(at, secret.size(), "...");
        }
    }
    return shown;
}

bool shows_secret(std::string_view text, std::span<const std::string_view> secrets) {
    for (std::string_view secret : secrets) {
        if (!secret.empty() && text.find(secret) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace quibel::text
