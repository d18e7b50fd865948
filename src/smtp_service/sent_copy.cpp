#include "smtp_service/send_message.h"

#include "imap_service/session.h"
#include "platform/text/utf8.h"

namespace quibel::smtp {

Result<void> append_to_sent_folder(const Account& account, std::string_view password, std::string_view message,
                                   const transport::Limits& limits) {
    imap::ClientOptions options;
    options.limits = limits;
    auto session = imap::connect_imap(account.imap, account.imap_username, password, options);
    if (!session) return session.take_error();
    std::string_view folder = text::trim(account.sent_folder).empty() ? std::string_view("Sent")
                                                                      : std::string_view(account.sent_folder);
    // No date: the server's clock gives the internal date.
    if (auto appended = (*session)->append(folder, "(\\Seen)", message); !appended) {
        return imap::command_failure(appended.error());
    }
    imap::end_session(*session);
    return {};
}

}  // namespace quibel::smtp
