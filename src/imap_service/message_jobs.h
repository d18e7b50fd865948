// Jobs on one message, each in a session of its own: move, delete for good,
// set or clear the read/starred flag, fetch the whole raw message. They change
// the server only; the commands update the cache after a success.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "imap_service/client/imap_client.h"
#include "store/settings.h"
#include "platform/base/result.h"

namespace quibel::imap {

// Each job reads the saved password first; the *_with_password forms take it
// (and time limits) from the caller, which is what tests drive.
Result<void> imap_move_message(const Account& account, std::string_view source_path,
                               std::string_view target_path, std::uint32_t uid);
Result<void> imap_delete_forever(const Account& account, std::string_view folder_path,
                                 std::uint32_t uid);
Result<void> imap_set_flag(const Account& account, std::string_view folder_path, std::uint32_t uid,
                           std::string_view flag_name, bool value);
// The whole raw message, with the server's INTERNALDATE (none when the server
// gave no readable one): the date a message without a usable Date is listed by.
struct RawMessage {
    std::string bytes;
    std::optional<std::int64_t> internal_date;
};

Result<RawMessage> imap_fetch_raw_message(const Account& account, std::string_view folder_path,
                                          std::uint32_t uid);

Result<void> move_message_with_password(const Account& account, std::string_view password,
                                        std::string_view source_path, std::string_view target_path,
                                        std::uint32_t uid, const ClientOptions& options = {});
Result<void> delete_forever_with_password(const Account& account, std::string_view password,
                                          std::string_view folder_path, std::uint32_t uid,
                                          const ClientOptions& options = {});
Result<void> set_flag_with_password(const Account& account, std::string_view password,
                                    std::string_view folder_path, std::uint32_t uid,
                                    std::string_view flag_name, bool value,
                                    const ClientOptions& options = {});
Result<RawMessage> fetch_raw_message_with_password(const Account& account, std::string_view password,
                                                   std::string_view folder_path, std::uint32_t uid,
                                                   const ClientOptions& options = {});

// A silent UID STORE of \Deleted on the selected folder; the client's
// failure as it worded it.
Result<void> imap_mark_deleted(Client& session, std::uint32_t uid);
// Removes the message marked \Deleted from the selected folder: UID EXPUNGE,
// or EXPUNGE when the server refuses that and the connection still stands;
// the failure as the user's sentence.
Result<void> imap_expunge_uid(Client& session, std::uint32_t uid);

}  // namespace quibel::imap
