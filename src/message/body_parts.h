// Which parts of a message are its text body, HTML body and attachments, in
// the manner of JMAP's body structure rules (RFC 8621, section 4.1.4).
// Internal to the message module.
#pragma once

#include <vector>

#include <gmime/gmime.h>

namespace quibel::message::mime {

struct BodyParts {
    std::vector<GMimeObject*> text;
    std::vector<GMimeObject*> html;
    std::vector<GMimeObject*> attachments;
};

// The parts stay owned by the message.
BodyParts classify_body_parts(GMimeMessage* message);

}  // namespace quibel::message::mime
