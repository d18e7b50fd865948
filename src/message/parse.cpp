/*
 * Reads a raw message through the mime helpers into a ParsedMessage at one of two depths, chosen
 * by read_message's whole flag: a full read for display, or a lighter one for lists that stops
 * once a summary's fields are filled. Attachments are indexed by their position in
 * classify_body_parts' attachment list. find_attachment parses the raw bytes again and uses the
 * same list, so an AttachmentInfo index stays valid even when inline images are left out of the
 * listing. Images referenced by Content-ID are embedded only when the HTML shows them, and their
 * Base64 is fetched lazily. A charset taken from the first text part decodes raw eight-bit header
 * text.
 */
#include "message/parse.h"

#include <cstdint>

#include "message/attached_message.h"
#include "message/body_parts.h"
#include "message/body_texts.h"
#include "message/charsets.h"
#include "message/header_fields.h"
#include "message/html_text.h"
#include "message/inline_images.h"
#include "message/mime_access.h"

namespace quibel::message {

namespace {

// The index is zero-based, so index 0 is named "Attachment 1".
std::string default_attachment_name(std::uint64_t index) {
    return "Attachment " + std::to_string(index + 1);
}

// The embedding key: the Content-ID without its surrounding "<" and ">".
std::string content_key(std::string_view content_id) {
    while (!content_id.empty() && (content_id.front() == '<' || content_id.front() == '>')) content_id.remove_prefix(1);
    while (!content_id.empty() && (content_id.back() == '<' || content_id.back() == '>')) content_id.remove_suffix(1);
    return std::string(content_id);
}

// The charset the message declares for its first text part, which is how
// its senders wrote raw eight-bit header text too; empty for none.
std::string header_charset(const mime::BodyParts& parts) {
    for (const auto* list : {&parts.text, &parts.html}) {
        for (GMimeObject* part : *list) {
            if (!mime::is_type(part, "text", "*")) continue;
            std::string charset = mime::declared_charset(part);
            return names_utf8_or_ascii(charset) ? std::string() : charset;
        }
    }
    return {};
}

ParsedMessage read_message(std::string_view raw, bool whole) {
    ParsedMessage parsed;
    parsed.subject = std::string(no_subject);
    auto message = mime::parse_message(raw);
    // A message that fails to parse yields a result with only the default subject set.
    if (!message) return parsed;
    GMimeObject* headers = GMIME_OBJECT(message.get());

    mime::BodyParts parts = mime::classify_body_parts(message.get());
    const std::string charset = header_charset(parts);
    auto from = mime::collect_addresses(headers, "From", charset);
    if (!from.empty()) {
        parsed.from_name = std::move(from.front().name);
        parsed.from_email = std::move(from.front().email);
    }

    mime::BodyTexts texts(parts.text, parts.html);
    // A summary reads the HTML only for its preview or to learn which images
    // it shows.
    std::optional<std::string> html;
    bool html_read = false;
    // The HTML is joined at most once. Later calls return the cached result, which stays nullopt
    // when there is no HTML.
    auto read_html = [&]() -> std::optional<std::string>& {
        if (!html_read) {
            html_read = true;
            html = mime::joined_html(parts.html, texts, whole);
        }
        return html;
    };
    // The HTML first: a lone plain part, the commonest, is then handed
    // to the text rather than copied.
    if (whole) read_html();
    parsed.text = mime::joined_text(parts.text, texts, !whole);

    if (parsed.text) parsed.preview = preview_snippet(*parsed.text);
    // The HTML is read for the preview only when the plain text gives none.
    if (parsed.preview.empty() && read_html()) {
        // The letter's own markup, as it was before pictures were set between
        // its parts: broken markup would otherwise take theirs in as text, and
        // a summary, which sets none, would read another preview.
        std::optional<std::string> bare = whole ? mime::joined_html(parts.html, texts, false) : std::nullopt;
        // In a summary, html was already joined with whole false, so it serves as it is.
        parsed.preview = preview_snippet(html_to_text(bare ? *bare : *html));
    }

    // Sizes are counted without decoding; an image's Base64 is read only
    // where the HTML shows it.
    std::vector<std::uint64_t> sizes(parts.attachments.size(), 0);
    std::vector<InlineImage> candidates;
    std::vector<std::size_t> positions;
    // A part with a Content-ID and an image/ type is sized by decoding and becomes an embedding
    // candidate if it is within max_embedded_image_bytes. Every other part is sized from the raw
    // message.
    for (std::size_t i = 0; i < parts.attachments.size(); ++i) {
        GMimeObject* part = parts.attachments[i];
        auto content_id = mime::header_value(part, "Content-ID");
        std::string mime_type = content_id ? mime::part_content_type(part) : std::string();
        if (!content_id || mime_type.compare(0, 6, "image/") != 0) {
            sizes[i] = mime::attachment_size(message.get(), part, raw);
            continue;
        }
        sizes[i] = mime::decoded_size(part);
        // An image over the limit stays in the attachment list with its size already counted.
        if (sizes[i] > max_embedded_image_bytes) continue;
        // The closure holds the raw part pointer, so it may only be called while message is alive;
        // it is used within this function.
        candidates.push_back(InlineImage{content_key(*content_id), std::move(mime_type), sizes[i],
                                         [part] { return mime::content_base64(part); }});
        positions.push_back(i);
    }
    // positions maps each candidate back to its attachment index, so outcome[i] marks the right
    // part.
    std::vector<bool> embedded(parts.attachments.size(), false);
    if (!candidates.empty() && read_html()) {
        auto outcome = embed_inline_images(*html, candidates, whole);
        for (std::size_t i = 0; i < outcome.size(); ++i) embedded[positions[i]] = outcome[i];
    }
    // html is moved out only after embedding has used it.
    if (whole) parsed.html = std::move(html);

    for (std::size_t i = 0; i < parts.attachments.size(); ++i) {
        // Embedded images are left out of the listing, but info.index keeps the original position.
        // Listed indexes can therefore have gaps and still match find_attachment.
        if (embedded[i]) continue;
        GMimeObject* part = parts.attachments[i];
        AttachmentInfo info;
        info.index = i;
        info.name = mime::attachment_file_name(part, charset).value_or(default_attachment_name(i));
        info.mime = mime::part_content_type(part);
        info.size = sizes[i];
        info.is_inline = mime::is_inline_disposition(part);
        parsed.attachments.push_back(std::move(info));
    }
    parsed.has_attachments = !parsed.attachments.empty();

    // The subject stays no_subject when decoded_header gives nothing.
    if (auto subject = mime::decoded_header(headers, "Subject", charset)) parsed.subject = std::move(*subject);
    parsed.to = mime::collect_addresses(headers, "To", charset);
    parsed.date = mime::message_date_millis(headers);
    if (auto id = mime::header_value(headers, "Message-ID")) parsed.message_id = strip_angle_brackets(*id);
    // A summary stops here: Cc, Bcc, Reply-To, In-Reply-To and References are read only for the
    // whole message.
    if (!whole) return parsed;

    parsed.cc = mime::collect_addresses(headers, "Cc", charset);
    parsed.bcc = mime::collect_addresses(headers, "Bcc", charset);
    parsed.reply_to = mime::collect_addresses(headers, "Reply-To", charset);
    parsed.in_reply_to = mime::header_text(headers, "In-Reply-To");
    if (auto references = mime::header_text(headers, "References")) {
        // For example, "<a@x>  <b@y>" splits on blanks into "<a@x>", "" and "<b@y>". Each piece
        // goes through strip_angle_brackets, and pieces that come out empty are skipped.
        std::size_t at = 0;
        while (at < references->size()) {
            std::size_t end = references->find_first_of(" \t\r\n", at);
            if (end == std::string::npos) end = references->size();
            std::string id = strip_angle_brackets(std::string_view(*references).substr(at, end - at));
            if (!id.empty()) parsed.references.push_back(std::move(id));
            // Adding one steps past the separator; after the last piece, end equals the size and
            // the loop stops.
            at = end + 1;
        }
    }
    return parsed;
}

}  // namespace

// Keys are written in this fixed order under the names the JSON side reads.
void to_json(nlohmann::ordered_json& out, const AttachmentInfo& attachment) {
    out = nlohmann::ordered_json::object();
    out["index"] = attachment.index;
    out["name"] = attachment.name;
    out["mime"] = attachment.mime;
    out["size"] = attachment.size;
    out["isInline"] = attachment.is_inline;
}

ParsedMessage parse_raw_message(std::string_view raw) {
    return read_message(raw, true);
}

MessageSummary build_message_summary(const ParsedMessage& parsed, std::uint32_t uid,
                                     const std::string& folder, std::int64_t internal_date,
                                     std::uint64_t size) {
    MessageSummary summary;
    summary.uid = uid;
    summary.folder = folder;
    summary.subject = parsed.subject;
    summary.from_name = parsed.from_name;
    summary.from_email = parsed.from_email;
    summary.to = parsed.to;
    summary.preview = parsed.preview;
    // The Date header is preferred; internal_date fills in when parsing gave no date.
    summary.date = parsed.date.value_or(internal_date);
    summary.internal_date = internal_date;
    summary.size = size;
    summary.has_attachments = parsed.has_attachments;
    summary.has_body = true;
    summary.message_id = parsed.message_id;
    return summary;
}

MessageSummary summarize_raw_message(std::string_view raw, std::uint32_t uid,
                                     const std::string& folder, std::int64_t internal_date,
                                     std::uint64_t size, bool is_read, bool is_starred) {
    // The list needs no bodies, so images are only matched, not embedded.
    MessageSummary summary = build_message_summary(read_message(raw, false), uid, folder, internal_date, size);
    summary.is_read = is_read;
    summary.is_starred = is_starred;
    return summary;
}

std::optional<AttachmentData> find_attachment(std::string_view raw, std::uint64_t index) {
    auto message = mime::parse_message(raw);
    if (!message) return std::nullopt;
    mime::BodyParts parts = mime::classify_body_parts(message.get());
    // An index past the list gives nullopt. The index counts every attachment part, embedded
    // images included, matching AttachmentInfo.index.
    if (index >= parts.attachments.size()) return std::nullopt;
    GMimeObject* part = parts.attachments[index];
    return AttachmentData{
        mime::attachment_file_name(part, header_charset(parts)).value_or(default_attachment_name(index)),
        mime::part_content_type(part), mime::attachment_content(message.get(), part, raw)};
}

}  // namespace quibel::message
