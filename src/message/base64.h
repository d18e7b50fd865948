// Base64 (RFC 4648 alphabet) for transfer decoding and data URLs. Decoding
// is lenient as mail needs: characters outside the alphabet are skipped and
// the first "=" ends the data. Internal to the message module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quibel::message {

// With "=" padding and no line breaks.
std::string base64_encode(std::string_view bytes);

std::string base64_decode(std::string_view text);
// The length base64_decode would give, without producing the bytes.
std::uint64_t base64_decoded_size(std::string_view text);

}  // namespace quibel::message
