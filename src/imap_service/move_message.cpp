// Move: UID MOVE, or by hand (COPY, \Deleted, UID EXPUNGE or EXPUNGE) when the
// server refuses it for whatever reason.
#include "imap_service/job_frame.h"
#include "imap_service/message_jobs.h"

namespace quibel::imap {

// Adds \Deleted to one UID in the selected folder. The by-hand move calls this only after its COPY
// succeeded.
Result<void> imap_mark_deleted(Client& session, std::uint32_t uid) {
    return session.uid_store(UidSet::one(uid), FlagChange::add(Flag::deleted));
}

Result<void> imap_move_message(const Account& account, std::string_view source_path,
                               std::string_view target_path, std::uint32_t uid) {
    return with_saved_password<move_message_with_password>(account, source_path, target_path, uid);
}

Result<void> move_message_with_password(const Account& account, std::string_view password,
                                        std::string_view source_path, std::string_view target_path,
                                        std::uint32_t uid, const ClientOptions& options) {
    // A move into the same folder succeeds at once, without connecting.
    if (source_path == target_path) return {};
    const UidSet uid_set = UidSet::one(uid);
    return in_folder(
        account, password, options, source_path,
        [&](Client& client) { return client.send_uid_move(uid_set, target_path); },
        [&](Client& client, Client::Sent& moving) -> Result<void> {
            auto moved = client.read_done(moving);
            if (moved) return {};
            // A lost connection cannot carry the fallback, so the MOVE failure is reported. Any
            // other refusal falls back to COPY, \Deleted and expunge.
            if (client.connection_lost()) return command_failure(moved.error());
            if (auto copied = client.uid_copy(uid_set, target_path); !copied)
                return command_failure(copied.error());
            // \Deleted is set only after COPY succeeded, so a failed copy never leaves the source
            // message marked for removal.
            if (auto marked = imap_mark_deleted(client, uid); !marked) return command_failure(marked.error());
            return imap_expunge_uid(client, uid);
        });
}

}  // namespace quibel::imap
