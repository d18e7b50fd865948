// Our reading of GMime objects: last-occurrence headers, content types, file
// names and decoded contents. Internal to the message module; callers outside
// it use parse.h and header_fields.h.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmime/gmime.h>

#include "store/records.h"

namespace quibel::message::mime {

struct Unref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

// GMime is set up once per process, from whichever thread comes first.
void ensure_initialized();

// None when the bytes are not a message at all.
Ref<GMimeMessage> parse_message(std::string_view raw);

// The last header of that name (ASCII case-insensitive), or null.
GMimeHeader* last_header(GMimeObject* object, const char* name);

// GMime's unfolded value of the last header of that name (ids, dates).
std::optional<std::string> header_value(GMimeObject* object, const char* name);
// Our decoding of the last header's text (Subject). `fallback_charset`
// reads raw eight-bit text that is not UTF-8: the charset the message
// declares for its text, empty for windows-1252.
std::optional<std::string> decoded_header(GMimeObject* object, const char* name, std::string_view fallback_charset);
std::vector<Contact> collect_addresses(GMimeObject* object, const char* name, std::string_view fallback_charset);
// The same for a raw (undecoded, possibly folded) header value.
std::vector<Contact> addresses_from_raw(const char* raw_value, std::string_view fallback_charset);
std::optional<std::int64_t> message_date_millis(GMimeObject* message);
// Message-id list headers (In-Reply-To, References): the bare ids joined by
// one space; the plain text when it holds no id.
std::optional<std::string> header_text(GMimeObject* object, const char* name);

// The part's media type; a Content-Type without a subtype, or one that
// cannot be read, is text/plain (RFC 2045, section 5.2). Subtype "*" matches any.
bool is_type(GMimeObject* part, const char* type, const char* subtype);
// The charset parameter of a readable Content-Type; empty for none.
std::string declared_charset(GMimeObject* part);

// "type/subtype" as GMime gives them; "application/octet-stream" without a
// Content-Type header ("message/rfc822" for a digest's messages).
std::string part_content_type(GMimeObject* part);
std::optional<std::string> attachment_file_name(GMimeObject* part, std::string_view fallback_charset);
bool is_inline_disposition(GMimeObject* part);

// Decoded bytes of a leaf part, the raw bytes of an attached message, nothing
// for a multipart.
std::string decoded_content(GMimeObject* part);
// The length of decoded_content, without keeping the bytes.
std::uint64_t decoded_size(GMimeObject* part);
// decoded_content in Base64 without line breaks (for data URLs); a Base64
// part's own text where it is already written so.
std::string content_base64(GMimeObject* part);
// A text part's content as UTF-8, converted from its declared charset.
std::string part_text(GMimeObject* part);

}  // namespace quibel::message::mime
