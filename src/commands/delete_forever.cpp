// delete_forever: removes a message from its folder for good (marked deleted
// and expunged on the server), then drops its cached row. Answers null.
#include "commands/support/frame.h"
#include "commands/commands.h"
#include "commands/support/message_ref.h"
#include "imap_service/message_jobs.h"
#include "store/cache_messages.h"

namespace quibel::commands {

namespace {

Result<void> forget_cached(AppState& state, const MessageRef& message) {
    auto db = state.lock_db();
    if (!db) return db.take_error();
    return cache_delete_message((*db)->get(), message.account_id, message.folder, message.uid);
}

Task<Result<Value>> delete_forever(AppState& state, MessageRef message) {
    auto account = find_account(state, message.account_id);
    if (!account) co_return account.take_error();

    auto pending = run_blocking([account = std::move(*account), message] {
        return imap::imap_delete_forever(account, message.folder, message.uid);
    });
    auto deleted = co_await pending;
    if (!deleted) co_return deleted.take_error();

    if (auto forgotten = forget_cached(state, message); !forgotten) co_return forgotten.take_error();
    co_return Value(nullptr);
}

}  // namespace

Task<void> start_delete_forever(shell::Call call) {
    return run_command(std::move(call), "payload", delete_forever);
}

}  // namespace quibel::commands
