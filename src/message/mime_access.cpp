/*
 * Reads parsed GMime objects in the forms the message module needs, and replaces GMime's own
 * reading where it falls short. last_header picks the last occurrence of a header. Address headers
 * are read again from their raw text when GMime's list could differ, and a Content-Type that GMime
 * could not read is treated as text/plain. Text taken from GMime's values passes through
 * valid_text, so invalid UTF-8 is repaired before it leaves. Part contents are read through
 * encoded_bytes, which takes a view of the message's own memory where it can, so Base64 and
 * unencoded parts are decoded, measured or re-encoded without GMime's decoding.
 */
#include "message/mime_access.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "message/base64.h"
#include "message/charsets.h"
#include "message/header_decoding.h"
#include "message/header_fields.h"
#include "platform/text/utf8.h"

namespace quibel::message::mime {

namespace {

// A null pointer gives an empty string. Text that is not valid UTF-8 is repaired by to_valid_utf8,
// not refused.
std::string valid_text(const char* text) {
    if (!text) return {};
    std::string_view view(text);
    if (text::is_valid_utf8(view)) return std::string(view);
    return text::to_valid_utf8(view);
}

// valid_text with white space trimmed at both ends.
std::string trimmed_text(const char* text) {
    std::string valid = valid_text(text);
    std::string_view kept = text::trim(valid);
    // The trimmed view points into valid, so its offset is the count of leading blanks. The tail
    // is erased first so that this offset still holds for the second erase.
    const std::size_t start = static_cast<std::size_t>(kept.data() - valid.data());
    valid.erase(start + kept.size());
    valid.erase(0, start);
    return valid;
}

std::string stream_bytes(GMimeStream* stream) {
    // Works only on memory streams. The bytes are copied out, so the result outlives the stream.
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

void append_contacts(InternetAddressList* list, std::vector<Contact>& out, int depth) {
    if (!list) return;
    int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        // A group's members are added as plain contacts in its place, and the group's name is
        // dropped.
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            // Groups do not nest in mail syntax; one level is all there is.
            if (depth == 0) {
                append_contacts(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)),
                                out, depth + 1);
            }
            continue;
        }
        if (!INTERNET_ADDRESS_IS_MAILBOX(address)) continue;
        std::string email = trimmed_text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
        // A mailbox with an empty address is skipped; an empty name is kept as an empty string.
        if (email.empty()) continue;
        out.push_back(Contact{trimmed_text(internet_address_get_name(address)), std::move(email)});
    }
}

}  // namespace

void ensure_initialized() {
    // call_once makes any other first callers wait until g_mime_init has finished.
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

Ref<GMimeMessage> parse_message(std::string_view raw) {
    ensure_initialized();
    Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    // When GMime builds no message, the result is an empty Ref. The stream and parser Refs are
    // released on return.
    return Ref<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

GMimeHeader* last_header(GMimeObject* object, const char* name) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    if (!headers) return nullptr;
    // Walking backwards finds the last occurrence first, so a repeated header resolves to its
    // final copy.
    for (int i = g_mime_header_list_get_count(headers) - 1; i >= 0; --i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        if (g_ascii_strcasecmp(g_mime_header_get_name(header), name) == 0) return header;
    }
    return nullptr;
}

std::optional<std::string> header_value(GMimeObject* object, const char* name) {
    GMimeHeader* header = last_header(object, name);
    if (!header) return std::nullopt;
    return valid_text(g_mime_header_get_value(header));
}

std::optional<std::string> decoded_header(GMimeObject* object, const char* name, std::string_view fallback_charset) {
    GMimeHeader* header = last_header(object, name);
    if (!header) return std::nullopt;
    const char* raw = g_mime_header_get_raw_value(header);
    // The raw, still-encoded value goes to our own decoder; a header without a raw value decodes
    // as empty text.
    return decode_header_text(raw ? raw : "", fallback_charset);
}

std::vector<Contact> addresses_from_raw(const char* raw_value, std::string_view fallback_charset) {
    std::vector<Contact> contacts;
    if (!raw_value) return contacts;
    ensure_initialized();
    // The raw value goes through with_readable_names with the fallback charset first. The list
    // GMime parses from the result is then flattened by append_contacts.
    std::string readable = with_readable_names(raw_value, fallback_charset);
    Ref<InternetAddressList> list(internet_address_list_parse(nullptr, readable.c_str()));
    append_contacts(list.get(), contacts, 0);
    return contacts;
}

namespace {

std::optional<GMimeAddressType> address_type(const char* name) {
    struct Known { const char* name; GMimeAddressType type; };
    // Only these five names map to a GMime address list. Any other name gives nullopt, and
    // collect_addresses then reads its raw value.
    static constexpr Known known[] = {{"From", GMIME_ADDRESS_TYPE_FROM}, {"To", GMIME_ADDRESS_TYPE_TO},
                                      {"Cc", GMIME_ADDRESS_TYPE_CC}, {"Bcc", GMIME_ADDRESS_TYPE_BCC},
                                      {"Reply-To", GMIME_ADDRESS_TYPE_REPLY_TO}};
    for (const auto& entry : known) {
        if (g_ascii_strcasecmp(entry.name, name) == 0) return entry.type;
    }
    return std::nullopt;
}

struct NamedHeaders {
    GMimeHeader* last = nullptr;
    int count = 0;
};

// The last header of that name and how many there are, in one pass.
NamedHeaders headers_named(GMimeObject* object, const char* name) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    NamedHeaders found;
    // A missing header list counts as zero headers.
    for (int i = 0, n = headers ? g_mime_header_list_get_count(headers) : 0; i < n; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        if (g_ascii_strcasecmp(g_mime_header_get_name(header), name) == 0) {
            found.last = header;
            ++found.count;
        }
    }
    return found;
}

}  // namespace

std::vector<Contact> collect_addresses(GMimeObject* object, const char* name, std::string_view fallback_charset) {
    NamedHeaders headers = headers_named(object, name);
    if (!headers.last) return {};
    const char* raw = g_mime_header_get_raw_value(headers.last);
    // GMime has already read a message's address headers, but it joins
    // repeated ones and misreads some names; those are read again.
    auto type = address_type(name);
    // GMime's list is used only for a known address header of a message that occurs once and whose
    // raw text gmime_misreads_names does not flag. In every other case the last header's raw value
    // is parsed, so with two To headers only the last one counts.
    if (type && GMIME_IS_MESSAGE(object) && headers.count == 1 && !gmime_misreads_names(raw ? raw : "")) {
        std::vector<Contact> contacts;
        append_contacts(g_mime_message_get_addresses(GMIME_MESSAGE(object), *type), contacts, 0);
        return contacts;
    }
    return addresses_from_raw(raw, fallback_charset);
}

std::optional<std::int64_t> message_date_millis(GMimeObject* message) {
    auto value = header_value(message, "Date");
    return value ? parse_date_millis(*value) : std::nullopt;
}

std::optional<std::string> header_text(GMimeObject* object, const char* name) {
    GMimeHeader* header = last_header(object, name);
    if (!header) return std::nullopt;
    std::string joined;
    // When the raw value holds no id, the list is null or empty, and the unfolded plain value is
    // returned instead.
    if (GMimeReferences* ids = g_mime_references_parse(nullptr, g_mime_header_get_raw_value(header))) {
        for (int i = 0; i < g_mime_references_length(ids); ++i) {
            if (!joined.empty()) joined += ' ';
            joined += valid_text(g_mime_references_get_message_id(ids, i));
        }
        g_mime_references_free(ids);
    }
    if (!joined.empty()) return joined;
    return valid_text(g_mime_header_get_value(header));
}

namespace {

// The header value up to its first ";", with blanks and comments dropped and
// letters lowered: "application/octet-stream" as it was written.
std::string written_media_type(const char* raw) {
    std::string out;
    int comment_depth = 0;
    // Stops at the first ';' outside comments or at the end, and at once on null. Example:
    // "Application/Octet-Stream (scan) ; name=a" gives "application/octet-stream".
    for (const char* at = raw; at && *at && (*at != ';' || comment_depth > 0); ++at) {
        char c = *at;
        // Comments nest. A ')' with no open comment is kept as a character.
        if (c == '(') ++comment_depth;
        else if (c == ')' && comment_depth > 0) --comment_depth;
        else if (comment_depth == 0 && !g_ascii_isspace(c)) out += g_ascii_tolower(c);
    }
    return out;
}

// Whether GMime's type is application/octet-stream or lacks a part, which
// is also what it puts in place of a Content-Type it cannot read.
bool maybe_unreadable(GMimeContentType* type) {
    const char* media = type ? g_mime_content_type_get_media_type(type) : nullptr;
    const char* subtype = type ? g_mime_content_type_get_media_subtype(type) : nullptr;
    // A null type, or a missing media type or subtype, counts as unreadable outright.
    if (!media || !*media || !subtype || !*subtype) return true;
    return g_ascii_strcasecmp(media, "application") == 0 && g_ascii_strcasecmp(subtype, "octet-stream") == 0;
}

// A Content-Type header without a subtype, or one GMime could not read.
bool unreadable_content_type(GMimeObject* part) {
    GMimeContentType* type = g_mime_object_get_content_type(part);
    // Only types that might stand for an unreadable header are checked further, so other types
    // cost no header lookup.
    if (!maybe_unreadable(type)) return false;
    GMimeHeader* header = last_header(part, "Content-Type");
    // Without a Content-Type header, GMime's type is its default and not a misreading, so the part
    // is not unreadable.
    if (!header) return false;
    const char* media = type ? g_mime_content_type_get_media_type(type) : nullptr;
    const char* subtype = type ? g_mime_content_type_get_media_subtype(type) : nullptr;
    if (!media || !*media || !subtype || !*subtype) return true;
    // Comparing with what was written tells a real octet-stream from GMime's substitute. Example:
    // "Content-Type: text" is written as "text", which differs, so the part counts as unreadable.
    return written_media_type(g_mime_header_get_raw_value(header)) != "application/octet-stream";
}

// The raw value of a plain name=value parameter (not the RFC 2231 forms).
std::optional<std::string> raw_parameter(std::string_view value, std::string_view name) {
    // Parameters start after the first ';', so the media type or the disposition itself is never
    // taken for an attribute.
    std::size_t at = value.find(';');
    while (at != std::string_view::npos && at < value.size()) {
        ++at;
        while (at < value.size() && g_ascii_isspace(value[at])) ++at;
        std::size_t equals = value.find('=', at);
        // A parameter without '=' ends the search, so nothing after it is found.
        if (equals == std::string_view::npos) return std::nullopt;
        std::string_view attribute = text::trim(value.substr(at, equals - at));
        std::size_t start = equals + 1;
        while (start < value.size() && g_ascii_isspace(value[start])) ++start;
        std::string content;
        std::size_t end = start;
        // A quoted value keeps its inner text with backslash escapes removed; an unterminated
        // quote runs to the end. Example: filename="a\"b.txt" gives a"b.txt.
        if (end < value.size() && value[end] == '"') {
            for (++end; end < value.size() && value[end] != '"'; ++end) {
                if (value[end] == '\\' && end + 1 < value.size()) ++end;
                content += value[end];
            }
            // Any text between the closing quote and the next ';' is ignored.
            end = value.find(';', end);
        } else {
            end = value.find(';', start);
            content = std::string(text::trim(value.substr(start, end == std::string_view::npos ? end : end - start)));
        }
        // The size check keeps "filename*" from matching "filename" on its first characters; the
        // comparison ignores ASCII case.
        if (attribute.size() == name.size() && g_ascii_strncasecmp(attribute.data(), name.data(), name.size()) == 0)
            return content;
        at = end;
    }
    return std::nullopt;
}

// A file name parameter that carries encoded words or eight-bit text, read
// by our own decoder; none where GMime's reading stands.
std::optional<std::string> own_file_name(GMimeObject* part, const char* header_name, std::string_view parameter,
                                         std::string_view fallback_charset) {
    GMimeHeader* header = last_header(part, header_name);
    const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
    // A name without encoded words or eight-bit text is left to GMime's reading, so none is
    // returned for it.
    if (!raw || !needs_decoding(raw)) return std::nullopt;
    std::string unfolded;
    // Dropping CR and LF unfolds the header; the blank that starts a folded line stays.
    for (const char* at = raw; *at; ++at) {
        if (*at != '\r' && *at != '\n') unfolded += *at;
    }
    auto value = raw_parameter(unfolded, parameter);
    if (!value) return std::nullopt;
    return decode_header_text(*value, fallback_charset);
}

}  // namespace

bool is_type(GMimeObject* part, const char* type, const char* subtype) {
    if (!part) return false;
    GMimeContentType* content_type = g_mime_object_get_content_type(part);
    // Only text/plain is what an unreadable type stands for; no caller asks
    // for the application/octet-stream that GMime gives in its place.
    bool could_be_plain = (g_ascii_strcasecmp(type, "text") == 0 || std::string_view(type) == "*") &&
                          (g_ascii_strcasecmp(subtype, "plain") == 0 || std::string_view(subtype) == "*");
    if (could_be_plain && maybe_unreadable(content_type) && unreadable_content_type(part)) return true;
    return content_type && g_mime_content_type_is_type(content_type, type, subtype);
}

std::string declared_charset(GMimeObject* part) {
    // The charset of an unreadable header is ignored, so such a part's text is read with no
    // declared charset.
    if (!part || unreadable_content_type(part)) return {};
    const char* charset = g_mime_object_get_content_type_parameter(part, "charset");
    return charset ? charset : "";
}

std::string part_content_type(GMimeObject* part) {
    // GMime supplies the MIME default (text/plain, or message/rfc822 in a
    // digest) where the header is missing; the listed type of such a part
    // is octet-stream, the digest's messages aside.
    if (!last_header(part, "Content-Type"))
        return GMIME_IS_MESSAGE_PART(part) ? "message/rfc822" : "application/octet-stream";
    // An unreadable header is listed as text/plain, in line with is_type.
    if (unreadable_content_type(part)) return "text/plain";
    GMimeContentType* type = g_mime_object_get_content_type(part);
    std::string result = valid_text(g_mime_content_type_get_media_type(type));
    result += '/';
    result += valid_text(g_mime_content_type_get_media_subtype(type));
    return result;
}

std::optional<std::string> attachment_file_name(GMimeObject* part, std::string_view fallback_charset) {
    // A filename in Content-Disposition is preferred to a name in Content-Type.
    if (GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part)) {
        if (const char* name = g_mime_content_disposition_get_parameter(disposition, "filename")) {
            // Our decoding wins only when it finds the parameter in the raw header; otherwise
            // GMime's value is used.
            if (auto own = own_file_name(part, "Content-Disposition", "filename", fallback_charset)) return own;
            return valid_text(name);
        }
    }
    // The name parameter is sought only when a Content-Type header is present, not in the type
    // GMime supplies by default.
    if (last_header(part, "Content-Type")) {
        if (const char* name = g_mime_object_get_content_type_parameter(part, "name")) {
            if (auto own = own_file_name(part, "Content-Type", "name", fallback_charset)) return own;
            return valid_text(name);
        }
    }
    return std::nullopt;
}

bool is_inline_disposition(GMimeObject* part) {
    const char* disposition = g_mime_object_get_disposition(part);
    // A missing disposition, or any other one, is not inline.
    return disposition && g_ascii_strcasecmp(disposition, "inline") == 0;
}

namespace {

// Base64 parts are decoded by our own decoder, which reads the encoded bytes
// in place and can give a length without producing the bytes; parts sent as
// they are (7bit, 8bit, binary) are read in place too.
GMimeDataWrapper* content_encoded_as(GMimeObject* part, std::initializer_list<GMimeContentEncoding> encodings) {
    // Only leaf parts have a data wrapper. Message parts and multiparts give null and are read
    // through write_content.
    if (!GMIME_IS_PART(part)) return nullptr;
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (!content || !g_mime_data_wrapper_get_stream(content)) return nullptr;
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    // Any other encoding, such as quoted-printable, gives null, so the caller falls back to
    // GMime's decoding.
    return std::find(encodings.begin(), encodings.end(), encoding) != encodings.end() ? content : nullptr;
}

GMimeDataWrapper* base64_content(GMimeObject* part) {
    return content_encoded_as(part, {GMIME_CONTENT_ENCODING_BASE64});
}

GMimeDataWrapper* unencoded_content(GMimeObject* part) {
    return content_encoded_as(part, {GMIME_CONTENT_ENCODING_DEFAULT, GMIME_CONTENT_ENCODING_7BIT,
                                     GMIME_CONTENT_ENCODING_8BIT, GMIME_CONTENT_ENCODING_BINARY});
}

// The still-encoded bytes: a view into the parsed message where GMime keeps
// it in memory, else a copy in `holder`.
std::string_view encoded_bytes(GMimeDataWrapper* content, std::string& holder) {
    GMimeStream* stream = g_mime_data_wrapper_get_stream(content);
    // For a memory stream, the bytes between bound_start and bound_end are used, and a negative
    // bound_end means the buffer's end. Clamping keeps both ends inside the buffer. The view lives
    // only as long as the parsed message.
    if (GMIME_IS_STREAM_MEM(stream) && GMIME_STREAM_MEM(stream)->buffer) {
        GByteArray* array = GMIME_STREAM_MEM(stream)->buffer;
        gint64 length = array->len;
        gint64 start = std::clamp<gint64>(stream->bound_start, 0, length);
        gint64 end = stream->bound_end < 0 ? length : std::clamp<gint64>(stream->bound_end, start, length);
        return std::string_view(reinterpret_cast<const char*>(array->data) + start,
                                static_cast<std::size_t>(end - start));
    }
    Ref<GMimeStream> sink(g_mime_stream_mem_new());
    // The stream is reset first so that an earlier read does not leave it at its end. The returned
    // view then points into holder, which the caller must keep alive.
    g_mime_stream_reset(stream);
    g_mime_stream_write_to_stream(stream, sink.get());
    holder = stream_bytes(sink.get());
    return holder;
}

void write_content(GMimeObject* part, GMimeStream* sink) {
    if (GMIME_IS_PART(part)) {
        if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part))) {
            // GMime's data wrapper undoes the part's transfer encoding while it writes.
            g_mime_data_wrapper_write_to_stream(content, sink);
        }
    } else if (GMIME_IS_MESSAGE_PART(part)) {
        if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part))) {
            // An attached message is written whole, its headers included.
            g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, sink);
        }
    }
}

}  // namespace

std::string decoded_content(GMimeObject* part) {
    if (GMimeDataWrapper* content = base64_content(part)) {
        std::string holder;
        return base64_decode_lenient(encoded_bytes(content, holder));
    }
    if (GMimeDataWrapper* content = unencoded_content(part)) {
        std::string holder;
        std::string_view bytes = encoded_bytes(content, holder);
        // When holder was filled, it already owns the bytes and is moved out; otherwise the view
        // into the message is copied.
        return holder.empty() ? std::string(bytes) : std::move(holder);
    }
    // Other encodings and attached messages go through GMime into a memory stream. A multipart
    // writes nothing and gives an empty string.
    Ref<GMimeStream> sink(g_mime_stream_mem_new());
    write_content(part, sink.get());
    return stream_bytes(sink.get());
}

std::uint64_t decoded_size(GMimeObject* part) {
    if (GMimeDataWrapper* content = base64_content(part)) {
        std::string holder;
        // The size comes from the encoded text without producing the decoded bytes.
        return base64_decoded_size(encoded_bytes(content, holder));
    }
    if (GMimeDataWrapper* content = unencoded_content(part)) {
        std::string holder;
        return encoded_bytes(content, holder).size();
    }
    // A null stream only counts what is written, so the decoded bytes are never held.
    Ref<GMimeStream> sink(g_mime_stream_null_new());
    write_content(part, sink.get());
    return GMIME_STREAM_NULL(sink.get())->written;
}

std::string content_base64(GMimeObject* part) {
    if (GMimeDataWrapper* content = base64_content(part)) {
        std::string holder;
        std::string_view encoded = encoded_bytes(content, holder);
        // Base64 that base64_unwrapped can give back without line breaks is returned as it is.
        // Otherwise the text is decoded leniently and encoded again.
        if (auto unwrapped = base64_unwrapped(encoded)) return std::move(*unwrapped);
        return base64_encode(base64_decode_lenient(encoded));
    }
    return base64_encode(decoded_content(part));
}

std::string part_text(GMimeObject* part) {
    // An empty declared charset, as for an unreadable Content-Type, is passed on to
    // charset_to_utf8 as it is.
    return charset_to_utf8(decoded_content(part), declared_charset(part));
}

}  // namespace quibel::message::mime
