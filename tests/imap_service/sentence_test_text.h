// What the failure-sentence tables of both twins are written with: the four
// fixed sentences as strings, and long texts made of one repeated character.
#pragma once

#include <string>
#include <string_view>

#include "imap_service/failure_sentences.h"

namespace quibel::server_failure::testing {

inline std::string repeat(std::string_view character, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += character;
    return text;
}

inline const std::string sign_in_sentence(sign_in_rejected);
inline const std::string secure_sentence(not_verified);
inline const std::string unreachable_sentence(unreachable);
inline const std::string slow_sentence(too_slow);

}  // namespace quibel::server_failure::testing
