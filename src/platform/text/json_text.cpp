/*
 * Runs outside JSON through a one-pass bracket count before nlohmann's throwing parser, and turns
 * either failure into ErrorText.
 */
#include "platform/text/json_text.h"

#include <string>

namespace quibel::text {

std::optional<ErrorText> json_nesting_fault(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (in_string) {
            // Skips the escaped character, so \" does not end the string.
            if (c == '\\') ++at;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // The 129th open bracket without a matching close is the fault. Stray closers at depth
            // 0 are ignored here and left to the parser.
            if (++depth > deepest_json_nesting)
                return ErrorText("JSON nested more than " + std::to_string(deepest_json_nesting) + " levels deep");
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

Result<nlohmann::json> read_json(std::string_view text) {
    if (auto fault = json_nesting_fault(text)) return std::move(*fault);
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return ErrorText(error.what());
    }
}

}  // namespace quibel::text
