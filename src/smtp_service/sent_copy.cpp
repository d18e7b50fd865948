/*
 * Stores a copy of a sent message in the account's Sent folder with one IMAP APPEND, inside a
 * session that imap::in_session opens with the account and password.
 */
#include "smtp_service/send_message.h"

#include "imap_service/job_frame.h"
#include "platform/text/utf8.h"

namespace quibel::smtp {

Result<void> append_to_sent_folder(const Account& account, std::string_view password, std::string_view message,
                                   const transport::Limits& limits) {
    imap::ClientOptions options;
    options.limits = limits;
    // A blank or whitespace-only name falls back to "Sent", but a name that is not blank is used
    // untrimmed.
    std::string_view folder = text::trim(account.sent_folder).empty() ? std::string_view("Sent")
                                                                      : std::string_view(account.sent_folder);
    return imap::in_session(account, password, options, [&](imap::Client& client) -> Result<void> {
        // No date: the server's clock gives the internal date.
        if (auto appended = client.append(folder, "(\\Seen)", message); !appended)
            return imap::command_failure(appended.error());
        return {};
    });
}

}  // namespace quibel::smtp
