// get_cached_messages: the newest cached messages of one folder, newest
// first. Folder paths are compared exactly; an unknown one gives [].
#include "commands/support/account_refs.h"
#include "commands/support/cached_read.h"
#include "commands/commands.h"
#include "store/cache_messages.h"

namespace quibel::commands {

namespace {

Task<Result<Value>> get_cached_messages(AppState& state, FolderRef payload) {
    co_return read_cached(state, [&](sqlite3* db) {
        return cache_list_messages(db, payload.account_id, payload.folder);
    });
}

}  // namespace

Task<void> start_get_cached_messages(shell::Call call) {
    return run_command(std::move(call), "payload", get_cached_messages);
}

}  // namespace quibel::commands
