/*
 * Reads and writes the cache's message rows and the folder counters that depend on them. A fetched
 * batch goes through one prepared upsert inside a transaction, with store_one binding each message
 * and its recipients as JSON; kPrune then trims the folder to its newest rows. Listing reads
 * summaries through collect_summary_rows and fills has_body from the set of UIDs that have a
 * stored body. Changes to a single message first take its old read state through read_state, so
 * the folder's unread and total counters can be moved after the row changes.
 */
#include "store/cache_messages.h"

#include <string>

#include "store/cache_contacts.h"
#include "store/cache_statement.h"

namespace quibel {

using cache_sql::RowReader;
using cache_sql::Statement;
using cache_sql::Transaction;

namespace {

// A header-only fetch must not undo what an earlier fetch learned from the
// body: its raw bytes, attachment flag, preview and Message-ID.
constexpr std::string_view kUpsert =
    "INSERT INTO messages (account_id, folder, uid, subject, from_name, from_email, to_json, "
    "preview, message_id, date, internal_date, size, is_read, is_starred, has_attachments, raw) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16) "
    "ON CONFLICT(account_id, folder, uid) DO UPDATE SET "
    "subject = excluded.subject, from_name = excluded.from_name, "
    "from_email = excluded.from_email, to_json = excluded.to_json, "
    "preview = CASE WHEN excluded.preview <> '' THEN excluded.preview ELSE messages.preview END, "
    "message_id = COALESCE(excluded.message_id, messages.message_id), "
    "date = excluded.date, internal_date = excluded.internal_date, size = excluded.size, "
    "is_read = excluded.is_read, is_starred = excluded.is_starred, "
    "has_attachments = CASE WHEN excluded.raw IS NOT NULL THEN excluded.has_attachments "
    "ELSE messages.has_attachments END, "
    "raw = COALESCE(excluded.raw, messages.raw)";

// LIMIT -1 OFFSET N picks every row after the first N by date, newest first, and those are
// deleted. Example: a folder with 520 rows loses its 20 oldest, while one with 500 or fewer loses
// none. Rows that share the date at the cut fall on either side in whatever order SQLite returns
// them.
const std::string kPrune = "DELETE FROM messages WHERE rowid IN ("
                          " SELECT rowid FROM messages WHERE account_id = ?1 AND folder = ?2"
                          " ORDER BY date DESC LIMIT -1 OFFSET " +
                          std::to_string(kFolderRowLimit) + " )";

// The summary columns from idx_messages_list alone, so no row of the table
// (whose pages are mostly stored bodies) is read; has_body is filled in from
// idx_messages_bodies after.
const std::string kList =
    "SELECT uid, folder, subject, from_name, from_email, to_json, preview, date, internal_date, size,"
    " is_read, is_starred, has_attachments, 0 AS has_body, message_id"
    " FROM messages INDEXED BY idx_messages_list WHERE account_id = ?1 AND folder = ?2"
    " ORDER BY date DESC, uid DESC LIMIT ?3";

// Both from indexes alone: the key's own, and the partial one of the bodies.
constexpr std::string_view kFolderUids =
    "SELECT uid FROM messages WHERE account_id = ?1 AND folder = ?2";
// The partial index holds only rows that have raw, so rows without a stored body are never
// visited.
constexpr std::string_view kFolderBodies =
    "SELECT uid FROM messages INDEXED BY idx_messages_bodies"
    " WHERE account_id = ?1 AND folder = ?2 AND raw IS NOT NULL";

constexpr std::string_view kFlags =
    "SELECT is_read, is_starred FROM messages WHERE account_id = ?1 AND folder = ?2 AND uid = ?3";
constexpr std::string_view kReadState =
    "SELECT is_read FROM messages WHERE account_id = ?1 AND folder = ?2 AND uid = ?3";
constexpr std::string_view kSetFlags =
    "UPDATE messages SET is_read = ?4, is_starred = ?5"
    " WHERE account_id = ?1 AND folder = ?2 AND uid = ?3";
// ?3 is +1 or -1, and MAX keeps the counter from going below zero. Example: marking a message read
// while unread is 0 leaves 0.
constexpr std::string_view kMoveUnread =
    "UPDATE folders SET unread = MAX(0, unread + ?3) WHERE account_id = ?1 AND path = ?2";
constexpr std::string_view kDeleteOne =
    "DELETE FROM messages WHERE account_id = ?1 AND folder = ?2 AND uid = ?3";
// ?3 is 1 when the deleted row was unread and 0 otherwise. total drops by one each time, floored
// at zero.
constexpr std::string_view kCountDown =
    "UPDATE folders SET total = MAX(0, total - 1), unread = MAX(0, unread - ?3)"
    " WHERE account_id = ?1 AND path = ?2";
constexpr std::string_view kClearFolder =
    "DELETE FROM messages WHERE account_id = ?1 AND folder = ?2";
constexpr std::string_view kPurgeMessages = "DELETE FROM messages WHERE account_id = ?1";
constexpr std::string_view kPurgeFolders = "DELETE FROM folders WHERE account_id = ?1";

// Prepares `sql` and binds account id, folder path and (when given) a UID as
// ?1, ?2 and ?3: the key every single-message statement starts with.
Result<Statement> keyed(sqlite3* db, std::string_view sql, std::string_view account_id,
                        std::string_view folder, std::optional<std::uint32_t> uid = {}) {
    // A failed prepare is returned as is, with nothing bound.
    auto statement = Statement::prepare(db, sql);
    if (!statement) return statement;
    statement->bind_text(1, account_id);
    statement->bind_text(2, folder);
    // Without a UID, ?3 is left to the caller: kList binds its LIMIT there, and kMoveUnread and
    // kCountDown bind their amounts there.
    if (uid) statement->bind_int(3, *uid);
    return statement;
}

// The stored is_read of one message; none when it has no row.
Result<std::optional<bool>> read_state(sqlite3* db, std::string_view account_id,
                                       std::string_view folder, std::uint32_t uid) {
    auto query = keyed(db, kReadState, account_id, folder, uid);
    if (!query) return query.take_error();
    auto row = query->step();
    if (!row) return row.take_error();
    // No row gives an empty optional, which both callers read as "no counter to move".
    if (!*row) return std::optional<bool>();
    return std::optional<bool>(sqlite3_column_int64(query->get(), 0) != 0);
}

// The UIDs a keyed query of one column answers.
Result<std::set<std::uint32_t>> uids_of(sqlite3* db, std::string_view sql, std::string_view account_id,
                                        std::string_view folder) {
    auto query = keyed(db, sql, account_id, folder);
    if (!query) return query.take_error();
    std::set<std::uint32_t> uids;
    for (;;) {
        auto row = query->step();
        if (!row) return row.take_error();
        if (!*row) return uids;
        // The cast takes the stored integer back to 32 bits. The set drops duplicates and keeps
        // the UIDs in ascending order.
        uids.insert(static_cast<std::uint32_t>(sqlite3_column_int64(query->get(), 0)));
    }
}

Result<void> store_one(Statement& upsert, std::string_view account_id, std::string_view folder,
                       const FetchedMessage& message) {
    const MessageSummary& summary = message.summary;
    // Recipients are written again on every store, in write_contact_list's form, even when the row
    // already exists.
    std::string to_json = write_contact_list(summary.to);
    // reset lets the single prepared upsert be stepped once per message of the batch.
    upsert.reset();
    upsert.bind_text(1, account_id);
    upsert.bind_text(2, folder);
    upsert.bind_int(3, summary.uid);
    upsert.bind_text(4, summary.subject);
    upsert.bind_text(5, summary.from_name);
    upsert.bind_text(6, summary.from_email);
    upsert.bind_text(7, to_json);
    upsert.bind_text(8, summary.preview);
    upsert.bind_optional_text(9, summary.message_id);
    upsert.bind_int(10, summary.date);
    upsert.bind_int(11, summary.internal_date);
    upsert.bind_int(12, static_cast<std::int64_t>(summary.size));
    upsert.bind_int(13, summary.is_read ? 1 : 0);
    upsert.bind_int(14, summary.is_starred ? 1 : 0);
    upsert.bind_int(15, summary.has_attachments ? 1 : 0);
    upsert.bind_optional_blob(16, message.raw);
    return upsert.run();
}

}  // namespace

Result<void> cache_store_messages(sqlite3* db, std::string_view account_id,
                                  std::string_view folder,
                                  const std::vector<FetchedMessage>& batch) {
    // An empty batch returns before opening a transaction, so no prune runs either.
    if (batch.empty()) return {};
    auto transaction = Transaction::begin(db);
    if (!transaction) return transaction.take_error();
    {
        auto upsert = Statement::prepare(db, kUpsert);
        if (!upsert) return upsert.take_error();
        for (const FetchedMessage& message : batch) {
            if (auto stored = store_one(*upsert, account_id, folder, message); !stored) {
                return stored;
            }
        }
        // The prune runs after all the upserts and in the same transaction. A batch that takes the
        // folder past the limit therefore drops the oldest rows, including any it has just
        // written.
        auto prune = keyed(db, kPrune, account_id, folder);
        if (!prune) return prune.take_error();
        if (auto pruned = prune->run(); !pruned) return pruned;
    }
    // The inner block ends the upsert and prune statements before commit runs.
    return transaction->commit();
}

Result<MessageSummary> summary_from_row(sqlite3_stmt* row) {
    RowReader read(row);
    MessageSummary summary;
    summary.uid = static_cast<std::uint32_t>(read.integer(0));
    summary.folder = read.text(1);
    summary.subject = read.text(2);
    summary.from_name = read.text(3);
    summary.from_email = read.text(4);
    summary.to = read_cached_contacts(read.text_view(5));
    summary.preview = read.text(6);
    summary.date = read.integer(7);
    summary.internal_date = read.integer(8);
    summary.size = static_cast<std::uint64_t>(read.integer(9));
    summary.is_read = read.integer(10) != 0;
    summary.is_starred = read.integer(11) != 0;
    summary.has_attachments = read.integer(12) != 0;
    // Column 13 is the constant 0 from kList, which cache_list_messages overwrites afterwards.
    // Queries that select kSummaryColumns get it from length(raw).
    summary.has_body = read.integer(13) != 0;
    summary.message_id = read.optional_text(14);
    // A column read error reported by RowReader replaces the whole summary.
    if (read.error()) return *read.error();
    return summary;
}

Result<std::vector<MessageSummary>> collect_summary_rows(sqlite3_stmt* query) {
    std::vector<MessageSummary> summaries;
    // Reserves room for the listing's limit up front. Other summary queries may return more rows
    // or fewer.
    summaries.reserve(kMessageListLimit);
    for (;;) {
        int rc = sqlite3_step(query);
        if (rc == SQLITE_DONE) return summaries;
        // Any step code other than ROW or DONE ends the loop with the last error of the connection
        // that owns the statement.
        if (rc != SQLITE_ROW) return cache_sql::last_error(sqlite3_db_handle(query));
        auto summary = summary_from_row(query);
        if (!summary) return summary.take_error();
        summaries.push_back(std::move(*summary));
    }
}

Result<std::vector<MessageSummary>> cache_list_messages(sqlite3* db, std::string_view account_id,
                                                        std::string_view folder) {
    auto query = keyed(db, kList, account_id, folder);
    if (!query) return query.take_error();
    // kList's ?3 is its LIMIT.
    query->bind_int(3, kMessageListLimit);
    // collect_summary_rows steps the raw handle itself, so a failed bind is caught here before any
    // row is read.
    if (auto bound = query->bound(); !bound) return bound.take_error();
    auto summaries = collect_summary_rows(query->get());
    if (!summaries) return summaries;
    // The body set comes from a second query on idx_messages_bodies, and each summary then looks
    // up its UID in it. A UID without a stored body reads false.
    auto bodies = uids_of(db, kFolderBodies, account_id, folder);
    if (!bodies) return bodies.take_error();
    for (auto& summary : *summaries) summary.has_body = bodies->count(summary.uid) > 0;
    return summaries;
}

Result<CachedUids> cache_folder_uids(sqlite3* db, std::string_view account_id,
                                     std::string_view folder) {
    // Two separate index-only queries: every cached UID, then those with a stored body, which form
    // a subset of the first.
    auto all = uids_of(db, kFolderUids, account_id, folder);
    if (!all) return all.take_error();
    auto with_body = uids_of(db, kFolderBodies, account_id, folder);
    if (!with_body) return with_body.take_error();
    return CachedUids{std::move(*all), std::move(*with_body)};
}

Result<void> cache_forget_messages(sqlite3* db, std::string_view account_id,
                                   std::string_view folder,
                                   const std::vector<std::uint32_t>& uids) {
    // An empty list returns before opening a transaction.
    if (uids.empty()) return {};
    auto transaction = Transaction::begin(db);
    if (!transaction) return transaction.take_error();
    {
        auto forget = Statement::prepare(db, kDeleteOne);
        if (!forget) return forget.take_error();
        // A UID with no row deletes nothing and does not fail the batch.
        for (std::uint32_t uid : uids) {
            forget->reset();
            forget->bind_text(1, account_id);
            forget->bind_text(2, folder);
            forget->bind_int(3, uid);
            if (auto deleted = forget->run(); !deleted) return deleted;
        }
    }
    return transaction->commit();
}

Result<void> cache_clear_folder(sqlite3* db, std::string_view account_id, std::string_view folder) {
    // Neither the folder row nor its counters are touched; only the messages table is.
    auto clear = keyed(db, kClearFolder, account_id, folder);
    if (!clear) return clear.take_error();
    return clear->run();
}

Result<void> cache_follow_flags(sqlite3* db, std::string_view account_id, std::string_view folder,
                                const std::vector<std::pair<std::uint32_t, MessageFlags>>& flags) {
    // An empty list returns before opening a transaction.
    if (flags.empty()) return {};
    auto transaction = Transaction::begin(db);
    if (!transaction) return transaction.take_error();
    {
        auto set = Statement::prepare(db, kSetFlags);
        if (!set) return set.take_error();
        // A UID with no row is skipped by the UPDATE and does not fail the batch.
        for (const auto& [uid, value] : flags) {
            set->reset();
            set->bind_text(1, account_id);
            set->bind_text(2, folder);
            set->bind_int(3, uid);
            set->bind_int(4, value.is_read ? 1 : 0);
            set->bind_int(5, value.is_starred ? 1 : 0);
            if (auto updated = set->run(); !updated) return updated;
        }
    }
    return transaction->commit();
}

Result<std::optional<MessageFlags>> cache_read_flags(sqlite3* db, std::string_view account_id,
                                                     std::string_view folder, std::uint32_t uid) {
    auto query = keyed(db, kFlags, account_id, folder, uid);
    if (!query) return query.take_error();
    auto row = query->step();
    if (!row) return row.take_error();
    // No row gives an empty optional rather than an error.
    if (!*row) return std::optional<MessageFlags>();
    return std::optional<MessageFlags>(MessageFlags{
        .is_read = sqlite3_column_int64(query->get(), 0) != 0,
        .is_starred = sqlite3_column_int64(query->get(), 1) != 0,
    });
}

Result<void> cache_update_flags(sqlite3* db, std::string_view account_id, std::string_view folder,
                                std::uint32_t uid, bool is_read, bool is_starred) {
    // The read state is taken before the update, so the counter moves by the change and not by the
    // new value.
    auto was_read = read_state(db, account_id, folder, uid);
    if (!was_read) return was_read.take_error();

    auto set_flags = keyed(db, kSetFlags, account_id, folder, uid);
    if (!set_flags) return set_flags.take_error();
    set_flags->bind_int(4, is_read ? 1 : 0);
    set_flags->bind_int(5, is_starred ? 1 : 0);
    if (auto set = set_flags->run(); !set) return set;

    // Example: a cached unread message marked read moves unread by -1. Marking it read again, or a
    // UID with no row, leaves the counter as it is.
    if (!*was_read || **was_read == is_read) return {};
    auto move_unread = keyed(db, kMoveUnread, account_id, folder);
    if (!move_unread) return move_unread.take_error();
    move_unread->bind_int(3, is_read ? -1 : 1);
    return move_unread->run();
}

Result<void> cache_delete_message(sqlite3* db, std::string_view account_id,
                                  std::string_view folder, std::uint32_t uid) {
    // The old read state decides whether unread drops along with total.
    auto was_read = read_state(db, account_id, folder, uid);
    if (!was_read) return was_read.take_error();

    auto delete_one = keyed(db, kDeleteOne, account_id, folder, uid);
    if (!delete_one) return delete_one.take_error();
    if (auto deleted = delete_one->run(); !deleted) return deleted;

    // No row means nothing was deleted, so the counters stay.
    if (!*was_read) return {};
    auto count_down = keyed(db, kCountDown, account_id, folder);
    if (!count_down) return count_down.take_error();
    // Only a message that was unread also takes one off the unread counter.
    count_down->bind_int(3, **was_read ? 0 : 1);
    return count_down->run();
}

Result<void> cache_purge_account(sqlite3* db, std::string_view account_id) {
    // Messages are deleted before folders. No transaction wraps the two deletes, so a failure on
    // the folder delete leaves the messages already gone.
    for (std::string_view sql : {kPurgeMessages, kPurgeFolders}) {
        auto purge = Statement::prepare(db, sql);
        if (!purge) return purge.take_error();
        purge->bind_text(1, account_id);
        if (auto purged = purge->run(); !purged) return purged;
    }
    return {};
}

}  // namespace quibel
