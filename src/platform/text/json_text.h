// JSON texts that come from outside the process (the page's calls, the command
// driver's request lines) read with their nesting capped. nlohmann's reader
// itself keeps no stack, but copying, comparing or writing a value recurses
// once per level, so a text nested a million deep would overflow the stack.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"

namespace quibel::text {

// Far more than any argument of ours; the same cap as the commands' own reader.
inline constexpr std::size_t deepest_json_nesting = 128;

// "JSON nested more than 128 levels deep" when arrays and objects in `text`
// open more than deepest_json_nesting levels, else none. One pass without
// recursion that skips strings; it checks nothing else of the text.
std::optional<ErrorText> json_nesting_fault(std::string_view text);

// `text` as JSON, or the nesting fault, or the reader's description of the first fault.
Result<nlohmann::json> read_json(std::string_view text);

}  // namespace quibel::text
