// Turns a draft from the composer into one Internet message: every check a user
// can fail, the headers, the MIME tree and the SMTP envelope, with the bytes as
// they go over the wire. Opens no connection and never writes a Bcc or Message-ID header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message/mailbox.h"
#include "platform/base/result.h"

namespace quibel::message {

struct OutgoingAttachment {
    std::string name;
    std::string mime;
    std::string data;  // standard Base64
};

struct ComposeDraft {
    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::vector<std::string> bcc;
    std::string subject;
    std::string text;
    std::string html;
    std::vector<OutgoingAttachment> attachments;
    std::optional<std::string> in_reply_to;
    std::vector<std::string> references;
};

// The account fields a message is sent under (an Account's `email` and `displayName`).
struct SenderIdentity {
    std::string email;
    std::string display_name;
};

struct Envelope {
    std::string sender;                   // MAIL FROM
    std::vector<std::string> recipients;  // RCPT TO: To, then Cc, then Bcc
};

struct OutgoingMessage {
    Mailbox from;
    std::string subject;  // as written, before encoding
    std::string date;
    std::vector<Mailbox> to;
    std::vector<Mailbox> cc;
    std::vector<Mailbox> bcc;  // envelope only
    std::optional<std::string> in_reply_to;
    std::optional<std::string> references;
    Envelope envelope;
    std::string formatted;  // the whole message, CR LF line ends, kept for the copy to Sent
    bool eight_bit = false;  // some part went as 8bit: the server must offer 8BITMIME
};

struct BuildOptions {
    std::int64_t now_unix_seconds = 0;  // the moment of building, for the Date header
    bool allow_8bit = false;            // an attached message may go as 8bit
};

inline constexpr std::size_t kMaxRecipients = 100;
inline constexpr std::size_t kMaxAttachmentBase64Total = 45 * 1024 * 1024;
inline constexpr std::size_t kMaxAttachmentBytes = 25 * 1024 * 1024;

Result<OutgoingMessage> build_outgoing_message(const SenderIdentity& sender, const ComposeDraft& draft);

// Same, with the moment of building given (seconds since the Unix epoch).
Result<OutgoingMessage> build_outgoing_message(const SenderIdentity& sender, const ComposeDraft& draft,
                                               std::int64_t now_unix_seconds);
Result<OutgoingMessage> build_outgoing_message(const SenderIdentity& sender, const ComposeDraft& draft,
                                               const BuildOptions& options);

// Seconds since the Unix epoch, now.
std::int64_t unix_seconds_now();

// The mailboxes of one field, duplicates (by lower-cased address) dropped, first spelling kept.
Result<std::vector<Mailbox>> parse_recipient_field(const std::vector<std::string>& field);

// & < > and " as entities; nothing else changes.
std::string escape_html(std::string_view text);

// "Could not prepare the message: {}".
ErrorText message_build_error(std::string_view builder_error);

}  // namespace quibel::message
