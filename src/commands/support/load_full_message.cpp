// load_full_message: a cached body is served with two single-row queries and
// no network; otherwise the message is fetched and stored, keeping any flag
// that changed on the row while the fetch ran.
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "commands/support/message_detail.h"
#include "imap_service/message_jobs.h"
#include "store/cache_messages.h"
#include "store/cache_statement.h"

namespace quibel::commands {

namespace {

struct CachedMessage {
    std::optional<MessageSummary> summary;
    std::optional<std::string> raw;
};

Result<cache_sql::Statement> keyed_query(sqlite3* db, std::string_view columns,
                                         std::string_view account_id, std::string_view folder,
                                         std::uint32_t uid) {
    auto query = cache_sql::Statement::prepare(
        db, "SELECT " + std::string(columns) +
                " FROM messages WHERE account_id = ?1 AND folder = ?2 AND uid = ?3");
    if (!query) return query;
    query->bind_text(1, account_id);
    query->bind_text(2, folder);
    query->bind_int(3, uid);
    return query;
}

// The body column is read only once the summary shows that one is stored.
Result<CachedMessage> read_cached_message(sqlite3* db, std::string_view account_id,
                                          std::string_view folder, std::uint32_t uid) {
    CachedMessage cached;
    {
        auto query = keyed_query(db, kSummaryColumns, account_id, folder, uid);
        if (!query) return query.take_error();
        auto rows = collect_summary_rows(query->get());
        if (!rows) return rows.take_error();
        if (rows->empty()) return cached;
        cached.summary = std::move(rows->front());
    }
    if (!cached.summary->has_body) return cached;

    const std::string with_body = std::string(kSummaryColumns) + ", raw";
    auto query = keyed_query(db, with_body, account_id, folder, uid);
    if (!query) return query.take_error();
    auto row = query->step();
    if (!row) return row.take_error();
    if (!*row) return cached;  // deleted between the two queries
    sqlite3_stmt* stmt = query->get();
    constexpr int kRawColumn = 15;
    switch (sqlite3_column_type(stmt, kRawColumn)) {
        case SQLITE_NULL:
            break;
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, kRawColumn));
            cached.raw.emplace(bytes ? bytes : "",
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt, kRawColumn)));
            break;
        }
        case SQLITE_TEXT:
            return ErrorText("Column 15 (raw) holds text where a blob was expected.");
        case SQLITE_INTEGER:
            return ErrorText("Column 15 (raw) holds an integer where a blob was expected.");
        default:
            return ErrorText("Column 15 (raw) holds a real number where a blob was expected.");
    }
    return cached;
}

std::int64_t now_millis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

Task<Result<LoadedMessage>> load_full_message(AppState& state, std::string account_id,
                                              std::string folder, std::uint32_t uid) {
    auto cached = [&]() -> Result<CachedMessage> {
        auto db = state.lock_db();
        if (!db) return db.take_error();
        return read_cached_message((*db)->get(), account_id, folder, uid);
    }();
    if (!cached) co_return cached.take_error();
    if (cached->summary && cached->raw)
        co_return LoadedMessage{std::move(*cached->summary), std::move(*cached->raw)};

    auto account = find_account(state, account_id);
    if (!account) co_return account.take_error();
    auto pending = run_blocking([account = std::move(*account), folder, uid] {
        return imap::imap_fetch_raw_message(account, folder, uid);
    });
    auto fetched = co_await pending;
    if (!fetched) co_return fetched.take_error();
    std::string& raw = fetched->bytes;

    // A row cached without its body keeps its dates and flags; a new row
    // takes the server's INTERNALDATE and starts unread and unstarred
    // whatever the server says.
    const std::int64_t internal_date = cached->summary ? cached->summary->internal_date
                                                       : fetched->internal_date.value_or(now_millis());
    const bool was_read = cached->summary && cached->summary->is_read;
    const bool was_starred = cached->summary && cached->summary->is_starred;
    MessageSummary summary = message::summarize_raw_message(
        raw, uid, folder, internal_date, raw.size(), was_read, was_starred);

    auto stored = [&]() -> Result<void> {
        auto db = state.lock_db();
        if (!db) return db.take_error();
        auto flags = cache_read_flags((*db)->get(), account_id, folder, uid);
        if (!flags) return flags.take_error();
        if (*flags) {
            summary.is_read = (*flags)->is_read;
            summary.is_starred = (*flags)->is_starred;
        }
        const std::vector<FetchedMessage> batch{FetchedMessage{summary, raw}};
        return cache_store_messages((*db)->get(), account_id, folder, batch);
    }();
    if (!stored) co_return stored.take_error();
    co_return LoadedMessage{std::move(summary), std::move(raw)};
}

}  // namespace quibel::commands
