/*
 * Builds an OutgoingMessage from a composer draft in a fixed order: sender address, recipients,
 * body fallbacks, subject and date, reply ids, then attachment decoding, so errors the user can
 * fix surface before any formatting. The header block and the MIME body are built separately and
 * joined into formatted. Their failures are wrapped by message_build_error, while recipient and
 * attachment errors are returned in their own words. The envelope is filled last from the parsed
 * mailboxes, and it is the only place Bcc addresses appear. The overloads without BuildOptions
 * take the given time or the system clock and leave allow_8bit false.
 */
#include "message/outgoing.h"

#include <chrono>
#include <unordered_set>

#include "message/header_text.h"
#include "message/mime_body.h"
#include "message/mime_encoding.h"
#include "platform/text/utf8.h"

namespace quibel::message {
namespace {

// Text that text::trim reduces to nothing, such as only spaces and line breaks, counts as blank.
bool is_blank(std::string_view text) { return text::trim(text).empty(); }

// What the user typed may be huge; the sentence quotes only its start.
std::string quoted(std::string_view text) { return "\u201C" + text::excerpt(text) + "\u201D"; }

// "<id>" from an id given bare or in brackets; ids from received mail may carry
// anything, so blanks and control characters inside are dropped. Empty when nothing is left.
std::string bracketed_id(std::string_view raw) {
    // For example, " <<a b@x>> " becomes "<ab@x>". Every angle bracket at either end is stripped,
    // bytes of 32 and below and DEL are dropped, and bytes from 0x80 up are kept.
    std::string_view id = text::trim(raw);
    while (!id.empty() && (id.front() == '<' || id.front() == '>')) id.remove_prefix(1);
    while (!id.empty() && (id.back() == '<' || id.back() == '>')) id.remove_suffix(1);
    std::string clean;
    for (unsigned char c : id) {
        if (c > 32 && c != 0x7F) clean += static_cast<char>(c);
    }
    // An id with nothing left comes back empty, so the caller leaves the field out instead of
    // writing "<>".
    return clean.empty() ? std::string() : "<" + clean + ">";
}

Result<std::string> address_list_header(std::string_view name, const std::vector<Mailbox>& list) {
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Only the first mailbox shares its line with the field name, so it gets
        // first_line_room(name); each later one gets kEncodedWordRoom.
        auto mailbox = mailbox_pieces(list[i], i == 0 ? first_line_room(name) : kEncodedWordRoom);
        // The comma goes on the last piece of every mailbox except the final one, so a fold can
        // fall after it.
        if (i + 1 < list.size()) mailbox.back() += ',';
        pieces.insert(pieces.end(), mailbox.begin(), mailbox.end());
    }
    return fold_header(name, pieces);
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string joined;
    for (const std::string& item : items) {
        if (!joined.empty()) joined += separator;
        joined += item;
    }
    return joined;
}

Result<void> read_recipients(const ComposeDraft& draft, OutgoingMessage& message) {
    // Each field is parsed on its own. Duplicates are dropped within To, Cc or Bcc, but an address
    // given in two fields stays in both and is counted twice.
    for (auto [field, list] : {std::pair{&draft.to, &message.to}, std::pair{&draft.cc, &message.cc},
                               std::pair{&draft.bcc, &message.bcc}}) {
        auto parsed = parse_recipient_field(*field);
        if (!parsed) return parsed.take_error();
        *list = std::move(*parsed);
    }
    std::size_t count = message.to.size() + message.cc.size() + message.bcc.size();
    // No recipients at all fails, and so does a total over kMaxRecipients (100); both messages are
    // meant for the user as they stand.
    if (count == 0) return ErrorText("Add at least one recipient before sending.");
    if (count > kMaxRecipients) {
        return ErrorText("That is more than 100 recipients. Please split it into smaller messages.");
    }
    return {};
}

// The total is checked on the Base64 text before anything is decoded.
Result<std::vector<DecodedAttachment>> decode_attachments(const std::vector<OutgoingAttachment>& list) {
    // Summing the Base64 lengths first refuses an oversized batch without decoding any of it; 45
    // MiB of Base64 decodes to about 33.75 MiB.
    std::size_t base64_total = 0;
    for (const auto& attachment : list) base64_total += attachment.data.size();
    if (base64_total > kMaxAttachmentBase64Total) {
        return ErrorText("Attachments are too large. Keep the total under 45 MB.");
    }
    std::vector<DecodedAttachment> decoded;
    for (const auto& attachment : list) {
        // The first file with bad Base64 or over kMaxAttachmentBytes after decoding stops the
        // whole batch, and its name appears in the error.
        auto bytes = base64_decode_strict(attachment.data);
        if (!bytes) return ErrorText("Could not read the attachment " + quoted(attachment.name) + ".");
        if (bytes->size() > kMaxAttachmentBytes) {
            return ErrorText(quoted(attachment.name) + " is larger than the 25 MB attachment limit.");
        }
        // A media type that read_media_type refuses, including any multipart one, becomes
        // application/octet-stream instead of failing the send.
        auto media_type = read_media_type(attachment.mime);
        decoded.push_back({media_type ? std::move(*media_type) : std::vector<std::string>{"application/octet-stream"},
                           attachment.name, std::move(*bytes)});
    }
    return decoded;
}

// The header fields in their fixed order, up to MIME-Version; Bcc stays in the envelope only.
Result<std::string> header_block(const OutgoingMessage& message, const std::vector<std::string>& reference_ids) {
    // Every header is built before any is checked; the first failure, in header order, is the one
    // returned.
    std::vector<Result<std::string>> headers;
    headers.push_back(address_list_header("From", {message.from}));
    headers.push_back(fold_header("Subject", unstructured_pieces(message.subject, first_line_room("Subject"))));
    headers.push_back(fold_header("Date", {message.date}));
    if (!message.to.empty()) headers.push_back(address_list_header("To", message.to));
    if (!message.cc.empty()) headers.push_back(address_list_header("Cc", message.cc));
    if (message.in_reply_to) headers.push_back(fold_header("In-Reply-To", {*message.in_reply_to}));
    if (!reference_ids.empty()) headers.push_back(fold_header("References", reference_ids));
    // The order is From, Subject, Date, To, Cc, In-Reply-To, References, then MIME-Version. To and
    // Cc are left out when empty, and no Bcc header is written.
    headers.push_back(std::string("MIME-Version: 1.0"));
    std::string block;
    for (auto& header : headers) {
        if (!header) return header.take_error();
        block += *header + "\r\n";
    }
    return block;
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
            // The first piece that parse_mailbox rejects fails the whole field. When pieces share
            // an address regardless of case, only the first is kept, with its display name.
            if (seen.insert(text::to_lower(mailbox->address)).second) mailboxes.push_back(std::move(*mailbox));
        }
    }
    return mailboxes;
}

std::int64_t unix_seconds_now() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

Result<OutgoingMessage> build_outgoing_message(const SenderIdentity& sender, const ComposeDraft& draft) {
    return build_outgoing_message(sender, draft, BuildOptions{.now_unix_seconds = unix_seconds_now()});
}

Result<OutgoingMessage> build_outgoing_message(const SenderIdentity& sender, const ComposeDraft& draft,
                                               std::int64_t now_unix_seconds) {
    return build_outgoing_message(sender, draft, BuildOptions{.now_unix_seconds = now_unix_seconds});
}

Result<OutgoingMessage> build_outgoing_message(const SenderIdentity& sender, const ComposeDraft& draft,
                                               const BuildOptions& options) {
    OutgoingMessage message;

    auto account_mailbox = parse_mailbox(sender.email);
    // Only the address is taken from the account email; the From name comes from display_name,
    // trimmed.
    if (!account_mailbox) return ErrorText("The account email address is not valid. Update it in Settings.");
    message.from = Mailbox{std::string(text::trim(sender.display_name)), account_mailbox->address};

    // Recipients are checked before anything else is built, so their errors are reported first.
    if (auto checked = read_recipients(draft, message); !checked) return checked.take_error();

    // With no HTML, the plain text is escaped and wrapped so its breaks and spacing still show.
    // With no text, a fixed sentence stands in. If both are blank, the result is an empty div plus
    // that sentence.
    std::string html = is_blank(draft.html)
                           ? "<div style=\"white-space:pre-wrap\">" + escape_html(draft.text) + "</div>"
                           : draft.html;
    std::string plain = is_blank(draft.text) ? "This message contains HTML content." : draft.text;

    message.subject = is_blank(draft.subject) ? "(No subject)" : draft.subject;
    message.date = format_utc_date(options.now_unix_seconds);

    // A reply id that reduces to nothing is dropped instead of being written as an empty header.
    if (draft.in_reply_to) {
        if (std::string id = bracketed_id(*draft.in_reply_to); !id.empty()) message.in_reply_to = id;
    }
    std::vector<std::string> reference_ids;
    for (const std::string& reference : draft.references) {
        if (std::string id = bracketed_id(reference); !id.empty()) reference_ids.push_back(std::move(id));
    }
    // references keeps the ids joined by spaces, while header_block gets the list itself so
    // fold_header can break between ids.
    if (!reference_ids.empty()) message.references = join(reference_ids, " ");

    // Attachments are decoded before the headers so that a bad file is reported in its own words
    // instead of being wrapped as a build error.
    auto attachments = decode_attachments(draft.attachments);
    if (!attachments) return attachments.take_error();

    auto headers = header_block(message, reference_ids);
    // Failures from the header and body builders are wrapped in message_build_error's sentence.
    if (!headers) return message_build_error(headers.error().text);
    auto body = mime_body(plain, html, *attachments, options.allow_8bit);
    if (!body) return message_build_error(body.error().text);
    // The decoded bytes are released once mime_body has returned, before formatted is assembled.
    attachments->clear();
    message.formatted = std::move(*headers);
    message.formatted += body->text;
    message.eight_bit = body->eight_bit;

    message.envelope.sender = message.from.address;
    // Recipients go into RCPT TO in the order To, Cc, then Bcc.
    for (const auto* list : {&message.to, &message.cc, &message.bcc}) {
        for (const Mailbox& mailbox : *list) message.envelope.recipients.push_back(mailbox.address);
    }
    return message;
}

}  // namespace quibel::message
