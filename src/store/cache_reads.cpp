/*
 * Reads one cached message and lists an account's starred summaries from the cache. Each read
 * prepares a Statement, binds account, folder and UID or a limit, and decodes summary rows with
 * collect_summary_rows. A message's raw body is fetched by a second query only when the first
 * row's has_body is set, and is read with RowReader. Any failure to prepare, bind, step or read a
 * column is returned as the Result's error.
 */
#include "store/cache_reads.h"

#include <string>
#include <utility>

#include "store/cache_messages.h"
#include "store/cache_statement.h"

namespace quibel {

using cache_sql::RowReader;
using cache_sql::Statement;

namespace {

const std::string kOneSummary = "SELECT " + std::string(kSummaryColumns) +
                                " FROM messages WHERE account_id = ?1 AND folder = ?2 AND uid = ?3";
// The body sits right after the summary columns.
const std::string kOneWithBody = "SELECT " + std::string(kSummaryColumns) +
                                 ", raw FROM messages WHERE account_id = ?1 AND folder = ?2 AND uid = ?3";
// Columns are numbered from zero, so with N summary columns the raw body sits at index N.
constexpr int kRawColumn = kSummaryColumnCount;

// Served by the index on (account_id, is_starred, date DESC).
const std::string kStarred = "SELECT " + std::string(kSummaryColumns) +
                             " FROM messages WHERE account_id = ?1 AND is_starred = 1"
                             " ORDER BY date DESC, uid DESC LIMIT ?2";

// Binds ?1, ?2 and ?3 in that order; a failed bind is kept in the Statement and only reported by
// its step() or bound().
Result<Statement> one_message(sqlite3* db, std::string_view sql, std::string_view account_id,
                              std::string_view folder, std::uint32_t uid) {
    auto query = Statement::prepare(db, sql);
    if (!query) return query;
    query->bind_text(1, account_id);
    query->bind_text(2, folder);
    query->bind_int(3, uid);
    return query;
}

}  // namespace

Result<CachedMessage> cache_read_message(sqlite3* db, std::string_view account_id,
                                         std::string_view folder, std::uint32_t uid) {
    // Returned with no summary, this means no cached row matched.
    CachedMessage cached;
    {
        auto query = one_message(db, kOneSummary, account_id, folder, uid);
        if (!query) return query.take_error();
        auto rows = collect_summary_rows(query->get());
        if (!rows) return rows.take_error();
        if (rows->empty()) return cached;
        cached.summary = std::move(rows->front());
    }
    // A header-only row ends here after one query, with raw left empty.
    if (!cached.summary->has_body) return cached;

    // The second query selects the summary columns again, so the body's position stays kRawColumn.
    auto query = one_message(db, kOneWithBody, account_id, folder, uid);
    if (!query) return query.take_error();
    auto row = query->step();
    if (!row) return row.take_error();
    if (!*row) return cached;  // deleted between the two queries
    RowReader read(query->get());
    // A NULL body gives none; a value that is not a blob records an error on the reader, checked
    // next.
    auto raw = read.optional_blob(kRawColumn);
    if (read.error()) return *read.error();
    cached.raw = std::move(raw);
    return cached;
}

Result<std::vector<MessageSummary>> cache_list_starred(sqlite3* db, std::string_view account_id) {
    auto query = Statement::prepare(db, kStarred);
    if (!query) return query.take_error();
    query->bind_text(1, account_id);
    query->bind_int(2, kMessageListLimit);
    // collect_summary_rows steps the raw handle from get(), not Statement::step, so a failed bind
    // must be checked here or it would go unseen.
    if (auto bound = query->bound(); !bound) return bound.take_error();
    return collect_summary_rows(query->get());
}

}  // namespace quibel
