// delete_account: removes the account from the settings, then its cached mail
// and its saved password. Once the settings no longer hold the account, a
// failure to clean up is not reported: leftovers do no harm.
#include <algorithm>

#include "commands/commands.h"
#include "commands/support/account_refs.h"
#include "commands/support/bootstrap_payload.h"
#include "commands/support/frame.h"
#include "commands/support/vault_jobs.h"
#include "store/cache_messages.h"

namespace quibel::commands {

namespace {

void purge_cached_mail(AppState& state, const std::string& account_id) {
    auto db = state.lock_db();
    if (!db) return;
    (void)cache_purge_account((*db)->get(), account_id);
}

Task<Result<Value>> delete_account(AppState& state, AccountRef payload) {
    auto saved = change_settings(state, [&](AppConfig& copy) -> Result<void> {
        std::erase_if(copy.accounts,
                      [&](const Account& account) { return account.id == payload.account_id; });
        if (copy.settings.last_account_id == payload.account_id) {
            copy.settings.last_account_id =
                copy.accounts.empty() ? std::nullopt : std::optional(copy.accounts.front().id);
            copy.settings.last_folder = "INBOX";
        }
        return {};
    });
    if (!saved) co_return saved.take_error();

    // The settings lock is released by now: the two locks are never held together.
    purge_cached_mail(state, payload.account_id);
    co_await forget_in_vault(payload.account_id);

    auto answer = bootstrap_payload(state);
    if (!answer) co_return answer.take_error();
    co_return Value(*answer);
}

}  // namespace

Task<void> start_delete_account(shell::Call call) {
    return run_command(std::move(call), "payload", delete_account);
}

}  // namespace quibel::commands
