// get_starred: the account's newest starred messages across all its cached
// folders; each summary's folder tells where the message lives.
#include <string>

#include "commands/commands.h"
#include "commands/support/account_refs.h"
#include "commands/support/cached_read.h"
#include "store/cache_reads.h"

namespace quibel::commands {

namespace {

Task<Result<Value>> get_starred(AppState& state, AccountRef payload) {
    co_return read_cached(state,
                          [&](sqlite3* db) { return cache_list_starred(db, payload.account_id); });
}

}  // namespace

Task<void> start_get_starred(shell::Call call) {
    return run_command(std::move(call), "payload", get_starred);
}

}  // namespace quibel::commands
