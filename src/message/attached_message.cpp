/*
 * Works out the bytes an attachment is saved as. For a message part, attached_message finds the
 * attached message's own bytes in raw: content_start finds where they begin, parent_of finds the
 * enclosing multipart whose boundary ends them, and content_end finds that boundary line. If any
 * step fails, or the part is not a message part, the public functions fall back to the part's
 * decoded content or size.
 */
#include "message/attached_message.h"

#include <optional>

#include "message/mime_access.h"

namespace quibel::message::mime {

namespace {

// The multipart that holds `part` directly, or null.
GMimeMultipart* parent_of(GMimeObject* node, GMimeObject* part, int depth = 0) {
    // Recursion stops below 64 nested levels, and a part found no shallower than that is treated
    // as having no parent.
    if (!node || !GMIME_IS_MULTIPART(node) || depth > 64) return nullptr;
    GMimeMultipart* multipart = GMIME_MULTIPART(node);
    for (int i = 0, n = g_mime_multipart_get_count(multipart); i < n; ++i) {
        GMimeObject* child = g_mime_multipart_get_part(multipart, i);
        if (child == part) return multipart;
        if (GMimeMultipart* found = parent_of(child, part, depth + 1)) return found;
    }
    return nullptr;
}

// Where the attached message starts: at its first header, or after the
// part's own header block when the message has none.
std::optional<std::size_t> content_start(GMimeObject* part, std::string_view raw) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
    GMimeHeaderList* inner_headers = inner ? g_mime_object_get_header_list(GMIME_OBJECT(inner)) : nullptr;
    if (inner_headers && g_mime_header_list_get_count(inner_headers) > 0) {
        // An offset beyond raw gives no position, so the caller falls back to decoded content.
        gint64 offset = g_mime_header_get_offset(g_mime_header_list_get_header_at(inner_headers, 0));
        if (offset >= 0 && static_cast<std::uint64_t>(offset) <= raw.size()) return static_cast<std::size_t>(offset);
        return std::nullopt;
    }
    GMimeHeaderList* own = g_mime_object_get_header_list(part);
    int count = own ? g_mime_header_list_get_count(own) : 0;
    if (count == 0) return std::nullopt;
    gint64 offset = g_mime_header_get_offset(g_mime_header_list_get_header_at(own, count - 1));
    if (offset < 0 || static_cast<std::uint64_t>(offset) > raw.size()) return std::nullopt;
    // With no inner headers, the content starts after the first blank line following the part's
    // last header. For "X: y\r\n\r\nbody" the scan stops at the LF at index 5, sees CR LF next,
    // and returns 8, the index of "b".
    for (std::size_t at = raw.find('\n', static_cast<std::size_t>(offset)); at != std::string_view::npos;
         at = raw.find('\n', at + 1)) {
        if (at + 1 < raw.size() && raw[at + 1] == '\n') return at + 2;
        if (at + 2 < raw.size() && raw[at + 1] == '\r' && raw[at + 2] == '\n') return at + 3;
    }
    return std::nullopt;
}

// The line break before the next "--boundary" line ends the content
// (RFC 2046, section 5.1.1); without one the content runs to the end.
std::size_t content_end(std::string_view raw, std::size_t start, std::string_view boundary) {
    const std::string delimiter = "\n--" + std::string(boundary);
    // The search begins one byte before start, so a boundary line right at start is still found
    // when its line break is the last byte before start.
    for (std::size_t at = raw.find(delimiter, start > 0 ? start - 1 : 0); at != std::string_view::npos;
         at = raw.find(delimiter, at + 1)) {
        std::size_t after = at + delimiter.size();
        // A match counts only as a whole boundary line: an optional closing "--", then spaces or
        // tabs, then a line break or the end of raw.
        if (raw.compare(after, 2, "--") == 0) after += 2;
        while (after < raw.size() && (raw[after] == ' ' || raw[after] == '\t')) ++after;
        if (after < raw.size() && raw[after] != '\r' && raw[after] != '\n') continue;
        // A boundary that begins before start leaves the content empty. The check at > start keeps
        // the dropped CR of a CRLF from pulling end below start.
        if (at < start) return start;
        return at > start && raw[at - 1] == '\r' ? at - 1 : at;
    }
    return raw.size();
}

std::optional<std::string_view> attached_message(GMimeMessage* message, GMimeObject* part, std::string_view raw) {
    if (!GMIME_IS_MESSAGE_PART(part)) return std::nullopt;
    auto start = content_start(part, raw);
    if (!start) return std::nullopt;
    std::size_t end = raw.size();
    if (GMimeMultipart* parent = parent_of(g_mime_message_get_mime_part(message), part)) {
        const char* boundary = g_mime_multipart_get_boundary(parent);
        if (!boundary || !*boundary) return std::nullopt;
        end = content_end(raw, *start, boundary);
    }
    return raw.substr(*start, end - *start);
}

}  // namespace

std::string attachment_content(GMimeMessage* message, GMimeObject* part, std::string_view raw) {
    if (auto bytes = attached_message(message, part, raw)) return std::string(*bytes);
    return decoded_content(part);
}

std::uint64_t attachment_size(GMimeMessage* message, GMimeObject* part, std::string_view raw) {
    if (auto bytes = attached_message(message, part, raw)) return bytes->size();
    return decoded_size(part);
}

}  // namespace quibel::message::mime
