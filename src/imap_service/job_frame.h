// The frame every IMAP job shares: the saved password, the session on the
// account's server, LOGOUT only after success (a failed LOGOUT is ignored),
// and closing without LOGOUT after a failure (the Session's destructor).
#pragma once

#include <string_view>
#include <utility>

#include "imap_service/session.h"
#include "platform/vault/vault.h"

namespace quibel::imap {

inline Result<Session> open_job_session(const Account& account, std::string_view password,
                                        const ClientOptions& options) {
    return connect_imap(account.imap, account.imap_username, password, options);
}

// Runs `work(password)` with the account's saved password, or answers the
// vault's sentence without connecting.
template <class Work>
auto with_saved_password(const Account& account, Work&& work) -> decltype(work(std::string_view{})) {
    auto password = vault::read_saved_password(account.id);
    if (!password) return password.take_error();
    return std::forward<Work>(work)(password->view());
}

inline Result<SelectedFolder> select_folder(Client& session, std::string_view path) {
    auto selected = session.select(path);
    if (!selected) return command_failure(selected.error());
    return selected;
}

// SELECT, and right behind it, without waiting, the command that needs the
// folder selected (`send_next`): nothing else could follow. A refused SELECT
// fails the job with its sentence; the other command's answer (a refusal,
// since no folder is selected) is read and dropped first.
template <class SendNext>
Result<Client::Sent> select_then(Client& session, std::string_view path, SendNext&& send_next) {
    auto selecting = session.send_select(path);
    if (!selecting) return command_failure(selecting.error());
    Result<Client::Sent> next = std::forward<SendNext>(send_next)(session);
    if (auto selected = session.read_select(*selecting); !selected) {
        if (next) (void)session.read_done(*next);
        return command_failure(selected.error());
    }
    if (!next) return command_failure(next.error());
    return next;
}

}  // namespace quibel::imap
