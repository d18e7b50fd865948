// The per-start bridge key: Z85 text of 16 bytes from the system's random
// source. Made at every start, kept only in memory.
#pragma once

#include <span>
#include <string>

#include "platform/base/result.h"

namespace quibel::shell {

// ZeroMQ Base-85: four bytes (most significant first) to five characters;
// the input length must be a multiple of four.
std::string z85_encode(std::span<const unsigned char> bytes);

Result<std::string> generate_bridge_key();

}  // namespace quibel::shell
