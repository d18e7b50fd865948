#include "platform/text/redact.h"

namespace quibel::text {

std::string hide_secrets(std::string_view text, std::span<const std::string_view> secrets) {
    // One pass over the original text, so that no "..." put in is read again
    // as part of a secret (a password made of dots).
    std::string shown;
    std::size_t at = 0;
    for (;;) {
        std::size_t first = std::string_view::npos, length = 0;
        for (std::string_view secret : secrets) {
            if (secret.empty()) continue;
            const std::size_t found = text.find(secret, at);
            if (found < first || (found == first && found != std::string_view::npos && secret.size() > length)) {
                first = found;
                length = secret.size();
            }
        }
        if (first == std::string_view::npos) break;
        shown.append(text.substr(at, first - at));
        shown += "...";
        at = first + length;
    }
    shown.append(text.substr(at));
    return shown;
}

bool shows_secret(std::string_view text, std::span<const std::string_view> secrets) {
    for (std::string_view secret : secrets) {
        if (!secret.empty() && text.find(secret) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace quibel::text
