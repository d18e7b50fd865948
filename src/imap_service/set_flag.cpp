// Read and starred are \Seen and \Flagged; the .SILENT store asks for no echo.
#include <optional>

#include "imap_service/job_frame.h"
#include "imap_service/message_jobs.h"

namespace quibel::imap {

Result<void> imap_set_flag(const Account& account, std::string_view folder_path, std::uint32_t uid,
                           std::string_view flag_name, bool value) {
    return with_saved_password<set_flag_with_password>(account, folder_path, uid, flag_name, value);
}

Result<void> set_flag_with_password(const Account& account, std::string_view password,
                                    std::string_view folder_path, std::uint32_t uid,
                                    std::string_view flag_name, bool value,
                                    const ClientOptions& options) {
    std::optional<Flag> flag;
    // Only these two exact, case-sensitive names map to a flag.
    if (flag_name == "starred") flag = Flag::flagged;
    else if (flag_name == "read") flag = Flag::seen;
    // An unknown name still opens a session and selects the folder, so a folder error is reported
    // ahead of the flag error, and nothing is stored.
    if (!flag) {
        // As ever the folder is selected first, so a refused SELECT still speaks first.
        return in_session(account, password, options, [&](Client& client) -> Result<void> {
            if (auto selected = select_folder(client, folder_path); !selected) return selected.take_error();
            return ErrorText("Unknown message flag.");
        });
    }
    // in_folder takes a send step and a read step; FlagChange::set adds the flag when `value` is
    // true and removes it when false, on the one UID.
    return in_folder(
        account, password, options, folder_path,
        [&](Client& client) { return client.send_uid_store(UidSet::one(uid), FlagChange::set(*flag, value)); },
        [](Client& client, Client::Sent& storing) -> Result<void> {
            // Success rests on the store command's completion; a refusal becomes the user's
            // sentence through command_failure.
            if (auto stored = client.read_done(storing); !stored) return command_failure(stored.error());
            return {};
        });
}

}  // namespace quibel::imap
