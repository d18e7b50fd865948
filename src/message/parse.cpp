#include "message/parse.h"

#include "message/body_parts.h"
#include "message/header_fields.h"
#include "message/html_text.h"
#include "message/inline_images.h"
#include "message/mime_access.h"

namespace quibel::message {

namespace {

constexpr std::uint64_t max_embedded_image_bytes = 1'200'000;

bool is_type(GMimeObject* part, const char* type, const char* subtype) {
    GMimeContentType* content_type = part ? g_mime_object_get_content_type(part) : nullptr;
    return content_type && g_mime_content_type_is_type(content_type, type, subtype);
}

std::string plain_text_as_html(std::string_view text) {
    std::string html = "<html><body>";
    html.reserve(text.size() + 32);
    for (char c : text) {
        if (c == '\n') html += "<br/>";
        else if (c == '<') html += "&lt;";
        else if (c != '\r') html += c;
    }
    html += "</body></html>";
    return html;
}

std::string default_attachment_name(std::uint64_t index) {
    return "Attachment " + std::to_string(index + 1);
}

// An image the HTML may show in place: it has a Content-ID, is small enough
// and says it is an image.
std::optional<InlineImage> embeddable_image(GMimeObject* part) {
    auto content_id = mime::header_value(part, "Content-ID");
    if (!content_id) return std::nullopt;
    std::string mime_type = mime::part_content_type(part);
    if (mime_type.compare(0, 6, "image/") != 0) return std::nullopt;
    std::uint64_t size = mime::decoded_size(part);
    if (size > max_embedded_image_bytes) return std::nullopt;
    std::string_view key(*content_id);
    while (!key.empty() && (key.front() == '<' || key.front() == '>')) key.remove_prefix(1);
    while (!key.empty() && (key.back() == '<' || key.back() == '>')) key.remove_suffix(1);
    return InlineImage{std::string(key), std::move(mime_type), size,
                       [part] { return mime::decoded_content(part); }};
}

// Both bodies are read from the same few parts; each part is decoded once.
class BodyTexts {
public:
    const std::string& of(GMimeObject* part) {
        for (auto& [seen, text] : decoded_) {
            if (seen == part) return text;
        }
        decoded_.emplace_back(part, mime::part_text(part));
        return decoded_.back().second;
    }

private:
    std::vector<std::pair<GMimeObject*, std::string>> decoded_;
};

ParsedMessage read_message(std::string_view raw, bool whole) {
    ParsedMessage parsed;
    parsed.subject = std::string(no_subject);
    auto message = mime::parse_message(raw);
    if (!message) return parsed;
    GMimeObject* headers = GMIME_OBJECT(message.get());

    auto from = mime::collect_addresses(headers, "From");
    if (!from.empty()) {
        parsed.from_name = std::move(from.front().name);
        parsed.from_email = std::move(from.front().email);
    }

    mime::BodyParts parts = mime::classify_body_parts(message.get());
    BodyTexts texts;
    GMimeObject* text_part = parts.text.empty() ? nullptr : parts.text.front();
    GMimeObject* html_part = parts.html.empty() ? nullptr : parts.html.front();

    std::optional<std::string> html_as_text;
    if (is_type(text_part, "text", "plain")) {
        parsed.text = texts.of(text_part);
    } else if (is_type(text_part, "text", "html")) {
        parsed.text = html_to_text(texts.of(text_part));
        if (text_part == html_part) html_as_text = parsed.text;
    }
    if (is_type(html_part, "text", "html")) {
        parsed.html = texts.of(html_part);
    } else if (is_type(html_part, "text", "plain")) {
        parsed.html = plain_text_as_html(texts.of(html_part));
    }

    if (parsed.text) parsed.preview = preview_snippet(*parsed.text);
    if (parsed.preview.empty() && parsed.html) {
        if (!html_as_text) html_as_text = html_to_text(*parsed.html);
        parsed.preview = preview_snippet(*html_as_text);
    }

    std::vector<std::optional<InlineImage>> images;
    std::vector<bool> embedded(parts.attachments.size(), false);
    if (parsed.html) {
        std::vector<InlineImage> candidates;
        std::vector<std::size_t> positions;
        for (std::size_t i = 0; i < parts.attachments.size(); ++i) {
            if (auto image = embeddable_image(parts.attachments[i])) {
                candidates.push_back(std::move(*image));
                positions.push_back(i);
            }
        }
        auto outcome = embed_inline_images(*parsed.html, candidates, whole);
        for (std::size_t i = 0; i < outcome.size(); ++i) embedded[positions[i]] = outcome[i];
    }

    for (std::size_t i = 0; i < parts.attachments.size(); ++i) {
        if (embedded[i]) continue;
        GMimeObject* part = parts.attachments[i];
        AttachmentInfo info;
        info.index = i;
        info.name = mime::attachment_file_name(part).value_or(default_attachment_name(i));
        info.mime = mime::part_content_type(part);
        info.size = mime::decoded_size(part);
        info.is_inline = mime::is_inline_disposition(part);
        parsed.attachments.push_back(std::move(info));
    }
    parsed.has_attachments = !parsed.attachments.empty();

    if (auto subject = mime::header_value(headers, "Subject")) parsed.subject = std::move(*subject);
    parsed.to = mime::collect_addresses(headers, "To");
    parsed.date = mime::message_date_millis(headers);
    if (auto id = mime::header_value(headers, "Message-ID")) parsed.message_id = strip_angle_brackets(*id);
    if (!whole) return parsed;

    parsed.cc = mime::collect_addresses(headers, "Cc");
    parsed.bcc = mime::collect_addresses(headers, "Bcc");
    parsed.reply_to = mime::collect_addresses(headers, "Reply-To");
    parsed.in_reply_to = mime::header_text(headers, "In-Reply-To");
    if (auto references = mime::header_text(headers, "References")) {
        std::size_t at = 0;
        while (at < references->size()) {
            std::size_t end = references->find_first_of(" \t\r\n", at);
            if (end == std::string::npos) end = references->size();
            std::string id = strip_angle_brackets(std::string_view(*references).substr(at, end - at));
            if (!id.empty()) parsed.references.push_back(std::move(id));
            at = end + 1;
        }
    }
    return parsed;
}

}  // namespace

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
    if (index >= parts.attachments.size()) return std::nullopt;
    GMimeObject* part = parts.attachments[index];
    return AttachmentData{mime::attachment_file_name(part).value_or(default_attachment_name(index)),
                          mime::part_content_type(part), mime::decoded_content(part)};
}

}  // namespace quibel::message
