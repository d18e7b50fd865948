// get_starred: the account's newest starred messages across all its cached
// folders; each summary's folder tells where the message lives.
#include <string>

#include "commands/support/account_refs.h"
#include "commands/support/cached_read.h"
#include "commands/commands.h"
#include "store/cache_messages.h"
#include "store/cache_statement.h"

namespace quibel::commands {

namespace {

// Served by the index on (account_id, is_starred, date DESC).
const std::string kStarredQuery = "SELECT " + std::string(kSummaryColumns) +
                                  " FROM messages WHERE account_id = ?1 AND is_starred = 1"
                                  " ORDER BY date DESC, uid DESC LIMIT ?2";

Result<std::vector<MessageSummary>> list_starred(sqlite3* db, std::string_view account_id) {
    auto query = cache_sql::Statement::prepare(db, kStarredQuery);
    if (!query) return query.take_error();
    query->bind_text(1, account_id);
    query->bind_int(2, kMessageListLimit);
    if (auto bound = query->bound(); !bound) return bound.take_error();
    return collect_summary_rows(query->get());
}

Task<Result<Value>> get_starred(AppState& state, AccountRef payload) {
    co_return read_cached(state, [&](sqlite3* db) { return list_starred(db, payload.account_id); });
}

}  // namespace

Task<void> start_get_starred(shell::Call call) {
    return run_command(std::move(call), "payload", get_starred);
}

}  // namespace quibel::commands
