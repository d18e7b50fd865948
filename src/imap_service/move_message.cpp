// Move: UID MOVE, or by hand (COPY, \Deleted, UID EXPUNGE or EXPUNGE) when the
// server refuses it for whatever reason.
#include "imap_service/job_frame.h"
#include "imap_service/message_jobs.h"

namespace quibel::imap {

Result<void> imap_mark_deleted(Client& session, std::uint32_t uid) {
    return session.uid_store(UidSet::one(uid), FlagChange::add(Flag::deleted));
}

Result<void> imap_move_message(const Account& account, std::string_view source_path,
                               std::string_view target_path, std::uint32_t uid) {
    return with_saved_password(account, [&](std::string_view password) {
        return move_message_with_password(account, password, source_path, target_path, uid);
    });
}

Result<void> move_message_with_password(const Account& account, std::string_view password,
                                        std::string_view source_path, std::string_view target_path,
                                        std::uint32_t uid, const ClientOptions& options) {
    if (source_path == target_path) return {};
    auto session = open_job_session(account, password, options);
    if (!session) return session.take_error();
    const UidSet uid_set = UidSet::one(uid);
    auto moving = select_then(**session, source_path, [&](Client& client) {
        return client.send_uid_move(uid_set, target_path);
    });
    if (!moving) return moving.take_error();
    if (auto moved = (*session)->read_done(*moving); !moved) {
        if ((*session)->connection_lost()) return command_failure(moved.error());
        if (auto copied = (*session)->uid_copy(uid_set, target_path); !copied)
            return command_failure(copied.error());
        if (auto marked = imap_mark_deleted(**session, uid); !marked)
            return command_failure(marked.error());
        if (auto expunged_one = (*session)->uid_expunge(uid_set); !expunged_one) {
            if ((*session)->connection_lost()) return command_failure(expunged_one.error());
            if (auto expunged = (*session)->expunge(); !expunged) return command_failure(expunged.error());
        }
    }
    end_session(*session);
    return {};
}

}  // namespace quibel::imap
