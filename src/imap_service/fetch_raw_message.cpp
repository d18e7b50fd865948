// The whole raw message, byte for byte, and its INTERNALDATE; BODY.PEEK keeps
// \Seen as it was.
#include "imap_service/job_frame.h"
#include "imap_service/message_jobs.h"
#include "imap_service/page.h"

namespace quibel::imap {

Result<RawMessage> imap_fetch_raw_message(const Account& account, std::string_view folder_path,
                                          std::uint32_t uid) {
    return with_saved_password<fetch_raw_message_with_password>(account, folder_path, uid);
}

Result<RawMessage> fetch_raw_message_with_password(const Account& account, std::string_view password,
                                                   std::string_view folder_path, std::uint32_t uid,
                                                   const ClientOptions& options) {
    auto raw = in_folder(
        account, password, options, folder_path,
        [&](Client& client) {
            return client.send_uid_fetch(UidSet::one(uid),
                                         {FetchItem::uid, FetchItem::internal_date, FetchItem::message_peek});
        },
        [&](Client& client, Client::Sent& fetching) -> Result<std::optional<RawMessage>> {
            auto answers = client.read_uid_fetch(fetching);
            if (!answers) return command_failure(answers.error());
            for (auto& answer : *answers) {
                // Only the asked-for message counts; a server may mix in other FETCH answers.
                if (answer.body && answer.uid == uid) {
                    RawMessage found{std::move(*answer.body), std::nullopt};
                    if (answer.internal_date) found.internal_date = parse_internal_date(*answer.internal_date);
                    return std::optional<RawMessage>(std::move(found));
                }
            }
            return std::optional<RawMessage>();  // a sound session: it ends with LOGOUT all the same
        });
    if (!raw) return raw.take_error();
    if (!*raw) return ErrorText("That message no longer exists on the mail server.");
    return std::move(**raw);
}

}  // namespace quibel::imap
