/*
 * Wraps a text in double quotes, escaping each backslash and double quote. A CR, LF or NUL is
 * refused, so the result fits on one command line.
 */
#include "imap_service/client/quoting.h"

namespace quibel::imap {

Result<std::string> quote_imap_string(std::string_view text, std::string_view what) {
    std::string quoted;
    // Room is reserved for the two quotes; each escape grows the string past this.
    quoted.reserve(text.size() + 2);
    quoted += '"';
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\0') {
            return ErrorText("The " + std::string(what) +
                             " contains a line break or NUL character and cannot be sent to the "
                             "mail server");
        }
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace quibel::imap
