#include "smtp_service/send_message.h"

#include "platform/text/utf8.h"
#include "platform/vault/vault.h"
#include "smtp_service/failure_sentence.h"
#include "smtp_service/transport_settings.h"

namespace quibel::smtp {
namespace {

// One decimal, up for the message and down for the limit, so the message never reads as fitting.
std::string size_text(std::uint64_t octets, bool round_up) {
    const bool megabytes = octets >= 1024 * 1024;
    const std::uint64_t unit = megabytes ? 1024 * 1024 : 1024;
    std::uint64_t tenths = octets * 10 / unit;
    if (round_up && tenths * unit != octets * 10) ++tenths;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
    return text + (megabytes ? " MB" : " KB");
}

// Sends `message`, or the same draft again without 8-bit parts when the server
// can't take them; returns the bytes that went out, for the copy to Sent.
Result<std::string> submit(const SessionSettings& settings, message::OutgoingMessage message,
                           const Account& account, const message::ComposeDraft& draft,
                           const message::BuildOptions& options) {
    auto client = Client::open(settings);
    if (!client) return failure_sentence(client.error());
    if (message.eight_bit && !(*client)->has_extension("8BITMIME")) {
        auto seven_bit = message::build_outgoing_message({account.email, account.display_name}, draft,
                                                         message::BuildOptions{options.now_unix_seconds, false});
        if (!seven_bit) {
            (void)(*client)->quit();
            return seven_bit.take_error();
        }
        message = std::move(*seven_bit);
    }
    if (auto limit = (*client)->size_limit(); limit && message.formatted.size() > *limit) {
        (void)(*client)->quit();
        return too_large_for_server(message.formatted.size(), *limit);
    }
    if (auto sent = (*client)->send_mail(message.envelope.sender, message.envelope.recipients, message.formatted);
        !sent) {
        (void)(*client)->quit();  // only when the connection still works
        return failure_sentence(sent.error());
    }
    // The server has taken the message: a failed QUIT or a dropped line now
    // must not make the user send it twice.
    (void)(*client)->quit();
    return std::move(message.formatted);
}

}  // namespace

ErrorText too_large_for_server(std::uint64_t message_octets, std::uint64_t limit_octets) {
    return ErrorText("This message is " + size_text(message_octets, true) + ", larger than the " +
                     size_text(limit_octets, false) + " the outgoing server accepts.");
}

Result<std::optional<std::string>> smtp_send_message(const Account& account, const message::ComposeDraft& draft) {
    auto password = vault::read_saved_password(account.id);
    if (!password) return password.take_error();
    return smtp_send_message(account, draft, password->view());
}

Result<std::optional<std::string>> smtp_send_message(const Account& account, const message::ComposeDraft& draft,
                                                     std::string_view password, const SendLimits& limits) {
    // Built once, before any connection, with one moment: a rebuild without
    // 8-bit parts keeps the same Date.
    const message::BuildOptions options{message::unix_seconds_now(), true};
    auto message = message::build_outgoing_message({account.email, account.display_name}, draft, options);
    if (!message) return message.take_error();

    auto settings = build_smtp_transport(account.smtp, account.smtp_username, password);
    if (!settings) return settings.take_error();
    settings->limits = limits.smtp;
    settings->data_answer_wait = limits.data_answer_wait;
    auto sent = submit(*settings, std::move(*message), account, draft, options);
    if (!sent) return sent.take_error();

    if (is_gmail_provider(account.provider)) return std::optional<std::string>();
    if (auto copied = append_to_sent_folder(account, password, *sent, limits.imap); !copied) {
        return std::optional<std::string>("Message sent, but a copy could not be placed in Sent: " +
                                          copied.error().text);
    }
    return std::optional<std::string>();
}

}  // namespace quibel::smtp
