#include "message/mime_access.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "message/base64.h"
#include "message/header_fields.h"
#include "platform/text/utf8.h"

namespace quibel::message::mime {

namespace {

std::string valid_text(const char* text) {
    if (!text) return {};
    std::string_view view(text);
    if (text::is_valid_utf8(view)) return std::string(view);
    return text::to_valid_utf8(view);
}

bool names_utf8_or_ascii(const char* charset) {
    const char* canon = g_mime_charset_canon_name(charset);
    for (const char* name : {charset, canon}) {
        if (!name) continue;
        for (const char* known : {"utf-8", "utf8", "us-ascii", "ascii"}) {
            if (g_ascii_strcasecmp(name, known) == 0) return true;
        }
    }
    return false;
}

void append_replacement(std::string& out, std::size_t& used) {
    if (out.size() - used < 3) out.resize(out.size() * 2 + 3);
    out.replace(used, 3, "\xEF\xBF\xBD");
    used += 3;
}

// Converts with iconv, writing U+FFFD for each byte it cannot read, so a
// stray byte costs one character rather than the rest of the text.
std::optional<std::string> convert_to_utf8(const std::string& bytes, const char* charset) {
    iconv_t cd = g_mime_iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(bytes.size() * 2 + 16, '\0');
    std::size_t used = 0;
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    bool flushing = false;
    while (true) {
        if (out.size() - used < 8) out.resize(out.size() * 2);
        char* out_at = out.data() + used;
        std::size_t out_left = out.size() - used;
        std::size_t done = flushing ? iconv(cd, nullptr, nullptr, &out_at, &out_left)
                                    : iconv(cd, &in, &in_left, &out_at, &out_left);
        int failure = errno;
        used = static_cast<std::size_t>(out_at - out.data());
        if (done != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;
            continue;
        }
        if (failure == E2BIG) continue;
        if (flushing) break;
        if ((failure == EILSEQ || failure == EINVAL) && in_left > 0) {
            append_replacement(out, used);
            ++in;
            --in_left;
            continue;
        }
        break;
    }
    g_mime_iconv_close(cd);
    out.resize(used);
    return text::to_valid_utf8(out);
}

std::string stream_bytes(GMimeStream* stream) {
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

void append_contacts(InternetAddressList* list, std::vector<Contact>& out, int depth) {
    if (!list) return;
    int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            // Groups do not nest in mail syntax; one level is all there is.
            if (depth == 0) {
                append_contacts(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)),
                                out, depth + 1);
            }
            continue;
        }
        if (!INTERNET_ADDRESS_IS_MAILBOX(address)) continue;
        std::string email = valid_text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
        std::string_view trimmed = text::trim(email);
        if (trimmed.empty()) continue;
        std::string name = valid_text(internet_address_get_name(address));
        out.push_back(Contact{std::string(text::trim(name)), std::string(trimmed)});
    }
}

}  // namespace

void ensure_initialized() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

Ref<GMimeMessage> parse_message(std::string_view raw) {
    ensure_initialized();
    Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    return Ref<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

GMimeHeader* last_header(GMimeObject* object, const char* name) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    if (!headers) return nullptr;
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

std::vector<Contact> addresses_from_raw(const char* raw_value) {
    std::vector<Contact> contacts;
    if (!raw_value) return contacts;
    ensure_initialized();
    Ref<InternetAddressList> list(internet_address_list_parse(nullptr, raw_value));
    append_contacts(list.get(), contacts, 0);
    return contacts;
}

namespace {

std::optional<GMimeAddressType> address_type(const char* name) {
    struct Known { const char* name; GMimeAddressType type; };
    static constexpr Known known[] = {{"From", GMIME_ADDRESS_TYPE_FROM}, {"To", GMIME_ADDRESS_TYPE_TO},
                                      {"Cc", GMIME_ADDRESS_TYPE_CC}, {"Bcc", GMIME_ADDRESS_TYPE_BCC},
                                      {"Reply-To", GMIME_ADDRESS_TYPE_REPLY_TO}};
    for (const auto& entry : known) {
        if (g_ascii_strcasecmp(entry.name, name) == 0) return entry.type;
    }
    return std::nullopt;
}

int header_count(GMimeObject* object, const char* name) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    int count = 0;
    for (int i = 0, n = headers ? g_mime_header_list_get_count(headers) : 0; i < n; ++i) {
        if (g_ascii_strcasecmp(g_mime_header_get_name(g_mime_header_list_get_header_at(headers, i)), name) == 0)
            ++count;
    }
    return count;
}

}  // namespace

std::vector<Contact> collect_addresses(GMimeObject* object, const char* name) {
    GMimeHeader* header = last_header(object, name);
    if (!header) return {};
    // GMime has already read a message's address headers, but it joins
    // repeated ones; only the last of several needs reading again.
    auto type = address_type(name);
    if (type && GMIME_IS_MESSAGE(object) && header_count(object, name) == 1) {
        std::vector<Contact> contacts;
        append_contacts(g_mime_message_get_addresses(GMIME_MESSAGE(object), *type), contacts, 0);
        return contacts;
    }
    return addresses_from_raw(g_mime_header_get_raw_value(header));
}

std::optional<std::int64_t> message_date_millis(GMimeObject* message) {
    auto value = header_value(message, "Date");
    return value ? parse_date_millis(*value) : std::nullopt;
}

std::optional<std::string> header_text(GMimeObject* object, const char* name) {
    GMimeHeader* header = last_header(object, name);
    if (!header) return std::nullopt;
    std::string joined;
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

std::string part_content_type(GMimeObject* part) {
    GMimeContentType* type = g_mime_object_get_content_type(part);
    // GMime supplies the MIME default (text/plain) where the header is
    // missing; the listed type of such a part is octet-stream.
    if (!type || !last_header(part, "Content-Type")) return "application/octet-stream";
    const char* media = g_mime_content_type_get_media_type(type);
    const char* subtype = g_mime_content_type_get_media_subtype(type);
    if (!media || !*media) return "application/octet-stream";
    std::string result = valid_text(media);
    result += '/';
    result += (subtype && *subtype) ? valid_text(subtype) : std::string("octet-stream");
    return result;
}

std::optional<std::string> attachment_file_name(GMimeObject* part) {
    if (GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part)) {
        if (const char* name = g_mime_content_disposition_get_parameter(disposition, "filename")) {
            return valid_text(name);
        }
    }
    if (last_header(part, "Content-Type")) {
        if (const char* name = g_mime_object_get_content_type_parameter(part, "name")) return valid_text(name);
    }
    return std::nullopt;
}

bool is_inline_disposition(GMimeObject* part) {
    const char* disposition = g_mime_object_get_disposition(part);
    return disposition && g_ascii_strcasecmp(disposition, "inline") == 0;
}

namespace {

// Base64 parts are decoded by our own decoder, which reads the encoded bytes
// in place and can give a length without producing the bytes; parts sent as
// they are (7bit, 8bit, binary) are read in place too.
GMimeDataWrapper* content_encoded_as(GMimeObject* part, std::initializer_list<GMimeContentEncoding> encodings) {
    if (!GMIME_IS_PART(part)) return nullptr;
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (!content || !g_mime_data_wrapper_get_stream(content)) return nullptr;
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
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
    if (GMIME_IS_STREAM_MEM(stream) && GMIME_STREAM_MEM(stream)->buffer) {
        GByteArray* array = GMIME_STREAM_MEM(stream)->buffer;
        gint64 length = array->len;
        gint64 start = std::clamp<gint64>(stream->bound_start, 0, length);
        gint64 end = stream->bound_end < 0 ? length : std::clamp<gint64>(stream->bound_end, start, length);
        return std::string_view(reinterpret_cast<const char*>(array->data) + start,
                                static_cast<std::size_t>(end - start));
    }
    Ref<GMimeStream> sink(g_mime_stream_mem_new());
    g_mime_stream_reset(stream);
    g_mime_stream_write_to_stream(stream, sink.get());
    holder = stream_bytes(sink.get());
    return holder;
}

void write_content(GMimeObject* part, GMimeStream* sink) {
    if (GMIME_IS_PART(part)) {
        if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part))) {
            g_mime_data_wrapper_write_to_stream(content, sink);
        }
    } else if (GMIME_IS_MESSAGE_PART(part)) {
        if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part))) {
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
        return holder.empty() ? std::string(bytes) : std::move(holder);
    }
    Ref<GMimeStream> sink(g_mime_stream_mem_new());
    write_content(part, sink.get());
    return stream_bytes(sink.get());
}

std::uint64_t decoded_size(GMimeObject* part) {
    if (GMimeDataWrapper* content = base64_content(part)) {
        std::string holder;
        return base64_decoded_size(encoded_bytes(content, holder));
    }
    if (GMimeDataWrapper* content = unencoded_content(part)) {
        std::string holder;
        return encoded_bytes(content, holder).size();
    }
    Ref<GMimeStream> sink(g_mime_stream_null_new());
    write_content(part, sink.get());
    return GMIME_STREAM_NULL(sink.get())->written;
}

std::string part_text(GMimeObject* part) {
    std::string bytes = decoded_content(part);
    const char* charset = g_mime_object_get_content_type_parameter(part, "charset");
    if (charset && !names_utf8_or_ascii(charset)) {
        if (auto converted = convert_to_utf8(bytes, charset)) return std::move(*converted);
        return text::to_valid_utf8(bytes);
    }
    // A NUL is valid UTF-8 but no text: it goes the way of other stray bytes.
    if (bytes.find('\0') == std::string::npos && text::is_valid_utf8(bytes)) return bytes;
    // Undeclared eight-bit text is nearly always Windows Latin-1 in practice.
    if (!charset) {
        if (auto converted = convert_to_utf8(bytes, "windows-1252")) return std::move(*converted);
    }
    return text::to_valid_utf8(bytes);
}

}  // namespace quibel::message::mime
