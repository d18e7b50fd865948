/*
 * Chooses the user-facing sentence for a server failure from keyword lists the caller supplies,
 * testing the causes in the order the header gives.
 */
#include "imap_service/failure_sentences.h"

#include <string>

#include "platform/text/utf8.h"

namespace quibel::server_failure {
namespace {

bool mentions_any(std::string_view lowered, std::span<const std::string_view> keywords) {
    for (std::string_view keyword : keywords) {
        if (lowered.find(keyword) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

ErrorText sentence_for(std::string_view description, const Keywords& keywords) {
    const std::string text = text::to_valid_utf8(description);
    // Locale-free lowering: a Turkish or any other process locale must not change which keyword matches.
    const std::string lowered = text::to_lower(text);
    if (mentions_any(lowered, keywords.sign_in)) return ErrorText(std::string(sign_in_rejected));
    if (mentions_any(lowered, keywords.secure_connection)) return ErrorText(std::string(not_verified));
    if (mentions_any(lowered, keywords.unreachable)) return ErrorText(std::string(unreachable));
    if (mentions_any(lowered, keywords.too_slow)) return ErrorText(std::string(too_slow));

    // No keyword matched, so the trimmed text is passed on. Text over 300 scalars keeps its first
    // 300 with "..." appended, so 350 characters become 300 plus the three dots.
    const std::string_view passed_on = text::trim(text);
    // Counting scalars rather than bytes keeps the cut from splitting a multibyte character.
    if (text::scalar_count(passed_on) <= max_passed_on_scalars) return ErrorText(std::string(passed_on));
    return ErrorText(std::string(text::first_scalars(passed_on, max_passed_on_scalars)) + "...");
}

}  // namespace quibel::server_failure
