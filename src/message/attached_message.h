// The content of an attachment as the user saves it: decoded bytes for a
// leaf part, and for an attached message its own bytes as they stand in the
// raw message (GMime would write its own rewrite of it). Internal to the
// message module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <gmime/gmime.h>

namespace quibel::message::mime {

// `raw` is what `message` was parsed from; `part` belongs to it.
std::string attachment_content(GMimeMessage* message, GMimeObject* part, std::string_view raw);
std::uint64_t attachment_size(GMimeMessage* message, GMimeObject* part, std::string_view raw);

}  // namespace quibel::message::mime
