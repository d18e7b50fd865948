// The one way a text becomes an IMAP command argument: a quoted string with
// backslashes and double quotes escaped. Refuses texts that cannot be quoted.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace quibel::imap {

// "a\"b" for a"b. A carriage return, line feed or NUL is refused (it would end
// or corrupt the command line); the failure names the argument, never its text.
Result<std::string> quote_imap_string(std::string_view text, std::string_view what);

}  // namespace quibel::imap
