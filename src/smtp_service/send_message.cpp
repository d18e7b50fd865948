#include "smtp_service/send_message.h"

#include "platform/text/utf8.h"
#include "platform/vault/vault.h"
#include "smtp_service/failure_sentence.h"
#include "smtp_service/transport_settings.h"

namespace quibel::smtp {
namespace {

Result<void> submit(const SessionSettings& settings, const message::OutgoingMessage& message) {
    auto client = Client::open(settings);
    if (!client) return failure_sentence(client.error());
    if (auto sent = (*client)->send_mail(message.envelope.sender, message.envelope.recipients, message.formatted);
        !sent) {
        return failure_sentence(sent.error());
    }
    // The server has taken the message: a failed QUIT or a dropped line now
    // must not make the user send it twice.
    (void)(*client)->quit();
    return {};
}

}  // namespace

Result<std::optional<std::string>> smtp_send_message(const Account& account, const message::ComposeDraft& draft) {
    auto password = vault::read_saved_password(account.id);
    if (!password) return password.take_error();
    return smtp_send_message(account, draft, password->view());
}

Result<std::optional<std::string>> smtp_send_message(const Account& account, const message::ComposeDraft& draft,
                                                     std::string_view password, const SendLimits& limits) {
    auto message = message::build_outgoing_message({account.email, account.display_name}, draft);
    if (!message) return message.take_error();

    auto settings = build_smtp_transport(account.smtp, account.smtp_username, password);
    if (!settings) return settings.take_error();
    settings->limits = limits.smtp;
    settings->data_answer_wait = limits.data_answer_wait;
    if (auto sent = submit(*settings, *message); !sent) return sent.take_error();

    if (is_gmail_provider(account.provider)) return std::optional<std::string>();
    if (auto copied = append_to_sent_folder(account, password, message->formatted, limits.imap); !copied) {
        return std::optional<std::string>("Message sent, but a copy could not be placed in Sent: " +
                                          copied.error().text);
    }
    return std::optional<std::string>();
}

}  // namespace quibel::smtp
