// get_cached_folders: the account's folders as the last refresh left them, in
// display order. An account with no cached folders, or none at all, gives [].
#include "commands/support/account_refs.h"
#include "commands/support/cached_read.h"
#include "commands/commands.h"
#include "store/cache_folders.h"

namespace quibel::commands {

namespace {

Task<Result<Value>> get_cached_folders(AppState& state, AccountRef payload) {
    co_return read_cached(state,
                          [&](sqlite3* db) { return cache_list_folders(db, payload.account_id); });
}

}  // namespace

Task<void> start_get_cached_folders(shell::Call call) {
    return run_command(std::move(call), "payload", get_cached_folders);
}

}  // namespace quibel::commands
