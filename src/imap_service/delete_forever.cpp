// Delete for good: \Deleted, then UID EXPUNGE or EXPUNGE. When neither expunge
// succeeds the message is still on the server, so that is a failure, not a
// success the cache would act on.
#include "imap_service/job_frame.h"
#include "imap_service/message_jobs.h"

namespace quibel::imap {

Result<void> imap_delete_forever(const Account& account, std::string_view folder_path,
                                 std::uint32_t uid) {
    return with_saved_password<delete_forever_with_password>(account, folder_path, uid);
}

Result<void> delete_forever_with_password(const Account& account, std::string_view password,
                                          std::string_view folder_path, std::uint32_t uid,
                                          const ClientOptions& options) {
    return in_folder(
        account, password, options, folder_path,
        [&](Client& client) { return client.send_uid_store(UidSet::one(uid), FlagChange::add(Flag::deleted)); },
        [&](Client& client, Client::Sent& marking) -> Result<void> {
            if (auto marked = client.read_done(marking); !marked) return command_failure(marked.error());
            return imap_expunge_uid(client, uid);
        });
}

// A server without UIDPLUS refuses UID EXPUNGE; the folder's EXPUNGE then
// removes every \Deleted message there, this one among them.
Result<void> imap_expunge_uid(Client& session, std::uint32_t uid) {
    if (auto expunged_one = session.uid_expunge(UidSet::one(uid)); !expunged_one) {
        if (session.connection_lost()) return command_failure(expunged_one.error());
        if (auto expunged = session.expunge(); !expunged) return command_failure(expunged.error());
    }
    return {};
}

}  // namespace quibel::imap
