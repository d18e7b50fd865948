// Plain text of an HTML document, as a reader would see it: markup removed,
// head, style, script and template contents dropped, line breaks at breaks
// and blocks, character references decoded, downlevel conditional comments
// dropped. Never fails.
#pragma once

#include <string>
#include <string_view>

namespace quibel::message {

std::string html_to_text(std::string_view html_utf8);

}  // namespace quibel::message
