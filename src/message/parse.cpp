#include "message/parse.h"

#include <cstdint>
#include <cstring>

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

// Whether any of the eight bytes in `word` is `c` (the classic zero-byte test).
bool word_has(std::uint64_t word, unsigned char c) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    const std::uint64_t x = word ^ (ones * c);
    return ((x - ones) & ~x & (ones << 7)) != 0;
}

std::string plain_text_as_html(std::string_view text) {
    std::string html = "<html><body>";
    html.reserve(text.size() + text.size() / 16 + 32);
    std::size_t run = 0;  // start of the characters not yet copied
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Most of a text is plain characters: passed over eight at a time.
        std::uint64_t word;
        while (at + sizeof word <= text.size()) {
            std::memcpy(&word, text.data() + at, sizeof word);
            if (word_has(word, '\n') || word_has(word, '\r') || word_has(word, '<')) break;
            at += sizeof word;
        }
        if (at >= text.size()) break;
        const char c = text[at];
        if (c != '\n' && c != '\r' && c != '<') continue;
        html.append(text, run, at - run);
        if (c == '\n') html += "<br/>";
        else if (c == '<') html += "&lt;";
        run = at + 1;
    }
    html.append(text, run, text.size() - run);
    html += "</body></html>";
    return html;
}

std::string default_attachment_name(std::uint64_t index) {
    return "Attachment " + std::to_string(index + 1);
}

// The embedding key: the Content-ID without its surrounding "<" and ">".
std::string content_key(std::string_view content_id) {
    while (!content_id.empty() && (content_id.front() == '<' || content_id.front() == '>')) content_id.remove_prefix(1);
    while (!content_id.empty() && (content_id.back() == '<' || content_id.back() == '>')) content_id.remove_suffix(1);
    return std::string(content_id);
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
    // A summary reads the HTML only for its preview or to learn which images
    // it shows.
    std::optional<std::string> html;
    bool html_read = false;
    auto read_html = [&]() -> std::optional<std::string>& {
        if (!html_read) {
            html_read = true;
            if (is_type(html_part, "text", "html")) html = texts.of(html_part);
            else if (is_type(html_part, "text", "plain")) html = plain_text_as_html(texts.of(html_part));
        }
        return html;
    };
    if (whole) read_html();

    if (parsed.text) parsed.preview = preview_snippet(*parsed.text);
    if (parsed.preview.empty() && read_html()) {
        if (!html_as_text) html_as_text = html_to_text(*html);
        parsed.preview = preview_snippet(*html_as_text);
    }

    // Each attachment is decoded once, for its size and, when it is an image
    // the HTML may show, for its data URL.
    std::vector<std::uint64_t> sizes(parts.attachments.size(), 0);
    std::vector<InlineImage> candidates;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < parts.attachments.size(); ++i) {
        GMimeObject* part = parts.attachments[i];
        auto content_id = mime::header_value(part, "Content-ID");
        std::string mime_type = content_id ? mime::part_content_type(part) : std::string();
        if (!content_id || mime_type.compare(0, 6, "image/") != 0) {
            sizes[i] = mime::decoded_size(part);
            continue;
        }
        std::string content = whole ? mime::decoded_content(part) : std::string();
        sizes[i] = whole ? content.size() : mime::decoded_size(part);
        if (sizes[i] > max_embedded_image_bytes) continue;
        candidates.push_back(InlineImage{content_key(*content_id), std::move(mime_type), sizes[i],
                                         [bytes = std::move(content)]() mutable { return std::move(bytes); }});
        positions.push_back(i);
    }
    std::vector<bool> embedded(parts.attachments.size(), false);
    if (!candidates.empty() && read_html()) {
        auto outcome = embed_inline_images(*html, candidates, whole);
        for (std::size_t i = 0; i < outcome.size(); ++i) embedded[positions[i]] = outcome[i];
    }
    if (whole) parsed.html = std::move(html);

    for (std::size_t i = 0; i < parts.attachments.size(); ++i) {
        if (embedded[i]) continue;
        GMimeObject* part = parts.attachments[i];
        AttachmentInfo info;
        info.index = i;
        info.name = mime::attachment_file_name(part).value_or(default_attachment_name(i));
        info.mime = mime::part_content_type(part);
        info.size = sizes[i];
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
