// The frame every IMAP job shares: the saved password, the session on the
// account's server, LOGOUT only after success (a failed LOGOUT is ignored),
// and closing without LOGOUT after a failure (the Session's destructor).
// A job names its work; the frame opens, selects and ends around it.
#pragma once

#include <string_view>
#include <type_traits>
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

// A job's entry with the saved password: `job(account, password, args...,
// default options)`, the *_with_password form called as the app calls it.
template <auto job, class... Args>
auto with_saved_password(const Account& account, const Args&... args) {
    return with_saved_password(account, [&](std::string_view password) {
        return job(account, password, args..., ClientOptions{});
    });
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

// Runs `work(client)` in a session of its own on the account's server, and
// ends the session after its success only.
template <class Work>
auto in_session(const Account& account, std::string_view password, const ClientOptions& options,
                Work&& work) -> std::invoke_result_t<Work, Client&> {
    auto session = open_job_session(account, password, options);
    if (!session) return session.take_error();
    auto done = std::forward<Work>(work)(**session);
    if (done) end_session(*session);
    return done;
}

// The job on one folder: in a session of its own, SELECT `path` with the
// command `send_next` sends right behind it (see select_then), then
// `work(client, sent)` reads that command's answer and does the rest.
template <class SendNext, class Work>
auto in_folder(const Account& account, std::string_view password, const ClientOptions& options,
               std::string_view path, SendNext&& send_next, Work&& work)
    -> std::invoke_result_t<Work, Client&, Client::Sent&> {
    using Outcome = std::invoke_result_t<Work, Client&, Client::Sent&>;
    return in_session(account, password, options, [&](Client& client) -> Outcome {
        auto sent = select_then(client, path, std::forward<SendNext>(send_next));
        if (!sent) return sent.take_error();
        return std::forward<Work>(work)(client, *sent);
    });
}

}  // namespace quibel::imap
