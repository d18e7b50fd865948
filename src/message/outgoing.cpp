#include "message/outgoing.h"

#include <chrono>
#include <random>
#include <unordered_set>

#include "message/header_text.h"
#include "message/mime_encoding.h"
#include "platform/text/utf8.h"

namespace quibel::message {
namespace {

bool is_blank(std::string_view text) { return text::trim(text).empty(); }

std::string quoted(std::string_view text) { return "\u201C" + std::string(text) + "\u201D"; }

// "<id>" from an id given bare or in brackets; ids from received mail may carry
// anything, so blanks and control characters inside are dropped. Empty when nothing is left.
std::string bracketed_id(std::string_view raw) {
    std::string_view id = text::trim(raw);
    while (!id.empty() && (id.front() == '<' || id.front() == '>')) id.remove_prefix(1);
    while (!id.empty() && (id.back() == '<' || id.back() == '>')) id.remove_suffix(1);
    std::string clean;
    for (unsigned char c : id) {
        if (c > 32 && c != 0x7F) clean += static_cast<char>(c);
    }
    return clean.empty() ? std::string() : "<" + clean + ">";
}

std::string make_boundary() {
    // "=_" cannot occur in quoted-printable or Base64 text, nor at the start of a 7bit line we write.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string boundary = "=_quibel_";
    for (int i = 0; i < 24; ++i) boundary += kHex[random() & 15];
    return boundary;
}

Result<std::string> address_list_header(std::string_view name, const std::vector<Mailbox>& list) {
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto mailbox = mailbox_pieces(list[i]);
        if (i + 1 < list.size()) mailbox.back() += ',';
        pieces.insert(pieces.end(), mailbox.begin(), mailbox.end());
    }
    return fold_header(name, pieces);
}

// "Name: value; param; param" with a fold point after each ';'.
Result<std::string> parameter_header(std::string_view name, std::vector<std::string> parts) {
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) parts[i] += ';';
    return fold_header(name, parts);
}

std::string text_part(std::string_view subtype, std::string_view content) {
    std::string body = with_crlf(content);
    std::string out = "Content-Type: text/" + std::string(subtype) + "; charset=utf-8\r\n";
    if (fits_seven_bit(body)) {
        out += "Content-Transfer-Encoding: 7bit\r\n\r\n";
        out += body;
    } else {
        out += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
        out += quoted_printable(body);
    }
    out += "\r\n";  // belongs to the boundary line, so the content keeps its own last line break
    return out;
}

struct DecodedAttachment {
    std::vector<std::string> media_type;
    std::string name;
    std::string bytes;
};

Result<std::string> attachment_part(const DecodedAttachment& attachment) {
    auto content_type = parameter_header("Content-Type", attachment.media_type);
    if (!content_type) return content_type.take_error();
    std::string out = *content_type + "\r\n";
    std::string disposition = "Content-Disposition: attachment;";
    auto filename = filename_parameter(attachment.name, disposition.size());
    if (filename.size() == 1 && disposition.size() + 1 + filename[0].size() <= 76) {
        out += disposition + " " + filename[0] + "\r\n";
    } else {
        out += disposition;
        for (std::size_t i = 0; i < filename.size(); ++i) {
            out += "\r\n " + filename[i] + (i + 1 < filename.size() ? ";" : "");
        }
        out += "\r\n";
    }
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += base64_lines(attachment.bytes);
    return out;
}

std::string multipart(const std::string& boundary, const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        out += "--" + boundary + "\r\n" + part;
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

std::string multipart_type(std::string_view subtype, const std::string& boundary) {
    return "Content-Type: multipart/" + std::string(subtype) + ";\r\n boundary=\"" + boundary + "\"\r\n";
}

}  // namespace

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

ErrorText message_build_error(std::string_view builder_error) {
    return ErrorText("Could not prepare the message: " + std::string(builder_error));
}

Result<std::vector<Mailbox>> parse_recipient_field(const std::vector<std::string>& field) {
    std::vector<Mailbox> mailboxes;
    std::unordered_set<std::string> seen;
    for (const std::string& entry : field) {
        for (const std::string& piece : split_recipient_text(entry)) {
            auto mailbox = parse_mailbox(piece);
            if (!mailbox) return ErrorText(quoted(piece) + " is not a valid email address.");
            if (seen.insert(text::to_lower(mailbox->address)).second) mailboxes.push_back(std::move(*mailbox));
        }
    }
    return mailboxes;
}

Result<OutgoingMessage> build_outgoing_message(const SenderIdentity& sender, const ComposeDraft& draft) {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return build_outgoing_message(sender, draft, std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

Result<OutgoingMessage> build_outgoing_message(const SenderIdentity& sender, const ComposeDraft& draft,
                                               std::int64_t now_unix_seconds) {
    OutgoingMessage message;

    auto account_mailbox = parse_mailbox(sender.email);
    if (!account_mailbox) return ErrorText("The account email address is not valid. Update it in Settings.");
    message.from = Mailbox{std::string(text::trim(sender.display_name)), account_mailbox->address};

    for (auto [field, list] : {std::pair{&draft.to, &message.to}, std::pair{&draft.cc, &message.cc},
                               std::pair{&draft.bcc, &message.bcc}}) {
        auto parsed = parse_recipient_field(*field);
        if (!parsed) return parsed.take_error();
        *list = std::move(*parsed);
    }
    std::size_t recipient_count = message.to.size() + message.cc.size() + message.bcc.size();
    if (recipient_count == 0) return ErrorText("Add at least one recipient before sending.");
    if (recipient_count > kMaxRecipients) {
        return ErrorText("That is more than 100 recipients. Please split it into smaller messages.");
    }

    std::string html = is_blank(draft.html)
                           ? "<div style=\"white-space:pre-wrap\">" + escape_html(draft.text) + "</div>"
                           : draft.html;
    std::string plain = is_blank(draft.text) ? "This message contains HTML content." : draft.text;

    message.subject = is_blank(draft.subject) ? "(No subject)" : draft.subject;
    message.date = format_utc_date(now_unix_seconds);

    if (draft.in_reply_to) {
        if (std::string id = bracketed_id(*draft.in_reply_to); !id.empty()) message.in_reply_to = id;
    }
    std::string references;
    for (const std::string& reference : draft.references) {
        std::string id = bracketed_id(reference);
        if (id.empty()) continue;
        if (!references.empty()) references += ' ';
        references += id;
    }
    if (!references.empty()) message.references = references;

    std::vector<DecodedAttachment> attachments;
    std::size_t base64_total = 0;
    for (const auto& attachment : draft.attachments) base64_total += attachment.data.size();
    if (base64_total > kMaxAttachmentBase64Total) {
        return ErrorText("Attachments are too large. Keep the total under 45 MB.");
    }
    for (const auto& attachment : draft.attachments) {
        auto bytes = base64_decode(attachment.data);
        if (!bytes) return ErrorText("Could not read the attachment " + quoted(attachment.name) + ".");
        if (bytes->size() > kMaxAttachmentBytes) {
            return ErrorText(quoted(attachment.name) + " is larger than the 25 MB attachment limit.");
        }
        auto media_type = read_media_type(attachment.mime);
        attachments.push_back({media_type ? std::move(*media_type) : std::vector<std::string>{"application/octet-stream"},
                               attachment.name, std::move(*bytes)});
    }

    // Headers in their fixed order; Bcc stays in the envelope only.
    std::vector<Result<std::string>> headers;
    headers.push_back(address_list_header("From", {message.from}));
    headers.push_back(fold_header("Subject", unstructured_pieces(message.subject)));
    headers.push_back(fold_header("Date", {message.date}));
    if (!message.to.empty()) headers.push_back(address_list_header("To", message.to));
    if (!message.cc.empty()) headers.push_back(address_list_header("Cc", message.cc));
    if (message.in_reply_to) headers.push_back(fold_header("In-Reply-To", {*message.in_reply_to}));
    if (message.references) {
        std::vector<std::string> ids;
        for (std::size_t start = 0; start < references.size();) {
            std::size_t blank = references.find(' ', start);
            ids.push_back(references.substr(start, blank - start));
            start = blank == std::string::npos ? references.size() : blank + 1;
        }
        headers.push_back(fold_header("References", ids));
    }
    headers.push_back(std::string("MIME-Version: 1.0"));

    std::string formatted;
    for (auto& header : headers) {
        if (!header) return message_build_error(header.error().text);
        formatted += *header + "\r\n";
    }

    std::string alternative_boundary = make_boundary();
    std::string alternative_body =
        multipart(alternative_boundary, {text_part("plain", plain), text_part("html", html)});
    if (attachments.empty()) {
        formatted += multipart_type("alternative", alternative_boundary) + "\r\n" + alternative_body;
    } else {
        std::vector<std::string> parts{multipart_type("alternative", alternative_boundary) + "\r\n" +
                                       alternative_body};
        for (const auto& attachment : attachments) {
            auto part = attachment_part(attachment);
            if (!part) return message_build_error(part.error().text);
            parts.push_back(std::move(*part));
        }
        attachments.clear();
        std::string mixed_boundary = make_boundary();
        formatted += multipart_type("mixed", mixed_boundary) + "\r\n" + multipart(mixed_boundary, parts);
    }
    message.formatted = std::move(formatted);

    message.envelope.sender = message.from.address;
    for (const auto* list : {&message.to, &message.cc, &message.bcc}) {
        for (const Mailbox& mailbox : *list) message.envelope.recipients.push_back(mailbox.address);
    }
    return message;
}

}  // namespace quibel::message
