// Sending one message: build it, submit it over SMTP, then place the same bytes
// in the account's Sent folder over IMAP (not for Gmail, which files its own).
// A message the server accepted counts as sent whatever happens afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "message/outgoing.h"
#include "platform/base/result.h"
#include "platform/transport/transport.h"
#include "smtp_service/client/smtp_client.h"
#include "store/settings.h"

namespace quibel::smtp {

struct SendLimits {
    transport::Limits smtp;
    transport::Limits imap;
    std::chrono::milliseconds data_answer_wait = SessionSettings{}.data_answer_wait;
};

// The warning of a sent message ("Message sent, but a copy could not be placed
// in Sent: ..."), nothing when all went well, or the sentence why nothing was sent.
Result<std::optional<std::string>> smtp_send_message(const Account& account, const message::ComposeDraft& draft);

// The same with the password given instead of read from the vault.
Result<std::optional<std::string>> smtp_send_message(const Account& account, const message::ComposeDraft& draft,
                                                     std::string_view password, const SendLimits& limits = {});

// "This message is 34.4 MB, larger than the 30 MB the outgoing server accepts.":
// KB below 1 MB (units of 1024), one decimal, the message rounded up and the
// limit down, so a message over the limit never reads as fitting.
ErrorText too_large_for_server(std::uint64_t message_octets, std::uint64_t limit_octets);

// APPEND of `message` with \Seen into the account's Sent folder ("Sent" when blank).
Result<void> append_to_sent_folder(const Account& account, std::string_view password, std::string_view message,
                                   const transport::Limits& limits = {});

}  // namespace quibel::smtp
