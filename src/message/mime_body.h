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

// "Content-Type: multipart/..." and everything after it: the alternative alone,
// or inside a mixed part followed by the attachments in order.
Result<std::string> mime_body(const std::string& plain, const std::string& html,
                              const std::vector<DecodedAttachment>& attachments);

}  // namespace quibel::message
