// The body of an outgoing message: the text/plain and text/html alternative and
// the attachment parts, with boundaries and transfer encodings chosen here.
// Internal to message building; headers above the body are not its concern.
#pragma once

#include <string>
#include <vector>

#include "platform/base/result.h"

namespace quibel::message {

struct DecodedAttachment {
    std::vector<std::string> media_type;
    std::string name;
    std::string bytes;
};

struct MimeBody {
    std::string text;
    bool eight_bit = false;  // some part went as 8bit (only when allowed)
};

// "Content-Type: multipart/..." and everything after it: the alternative alone,
// or inside a mixed part followed by the attachments in order. An attached
// message (message/rfc822 or a .eml file that starts with a header line) goes
// as it stands, CR LF line ends, in 7bit, or in 8bit when `allow_8bit`; one that
// can't (NUL, a line over 998 octets, 8-bit data not allowed) goes as
// application/octet-stream in Base64 under its own name.
Result<MimeBody> mime_body(const std::string& plain, const std::string& html,
                           const std::vector<DecodedAttachment>& attachments, bool allow_8bit = false);

}  // namespace quibel::message
