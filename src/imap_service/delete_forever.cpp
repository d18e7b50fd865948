// Delete for good: \Deleted, then UID EXPUNGE or EXPUNGE. When neither expunge
// succeeds the message is still on the server, so that is a failure, not a
// success the cache would act on.
#include "imap_service/job_frame.h"
#include "imap_service/message_jobs.h"

namespace quibel::imap {

Result<void> imap_delete_forever(const Account& account, std::string_view folder_path,
                                 std::uint32_t uid) {
    return with_saved_password(account, [&](std::string_view password) {
        return delete_forever_with_password(account, password, folder_path, uid);
    });
}

Result<void> delete_forever_with_password(const Account& account, std::string_view password,
                                          std::string_view folder_path, std::uint32_t uid,
                                          const ClientOptions& options) {
    auto session = open_job_session(account, password, options);
    if (!session) return session.take_error();
    auto marking = select_then(**session, folder_path, [&](Client& client) {
        return client.send_uid_store(UidSet::one(uid), FlagChange::add(Flag::deleted));
    });
    if (!marking) return marking.take_error();
    if (auto marked = (*session)->read_done(*marking); !marked) return command_failure(marked.error());
    if (auto expunged_one = (*session)->uid_expunge(UidSet::one(uid)); !expunged_one) {
        if ((*session)->connection_lost()) return command_failure(expunged_one.error());
        if (auto expunged = (*session)->expunge(); !expunged) return command_failure(expunged.error());
    }
    end_session(*session);
    return {};
}

}  // namespace quibel::imap
