/*
 * Keeps an account's rows in the cache's folders table. cache_list_folders steps the ordered
 * listing and maps each row through folder_from_row. replace_folder_rows opens a transaction and
 * lets insert_all delete every row of the account before inserting the new list.
 * cache_update_folder_counts changes one row's counters. Each statement binds the account id as ?1
 * and is prepared anew on each call.
 */
#include "store/cache_folders.h"

#include "store/cache_statement.h"

namespace quibel {

using cache_sql::RowReader;
using cache_sql::Statement;
using cache_sql::Transaction;

namespace {

// The CASE spells out the ranks of the folder kinds.
constexpr std::string_view kList =
    "SELECT path, name, kind, delimiter, unread, total, uid_validity FROM folders"
    " WHERE account_id = ?1 ORDER BY CASE kind"
    " WHEN 'inbox' THEN 0 WHEN 'flagged' THEN 1 WHEN 'sent' THEN 2 WHEN 'drafts' THEN 3"
    " WHEN 'archive' THEN 4 WHEN 'all' THEN 5 WHEN 'junk' THEN 6 WHEN 'trash' THEN 7"
    " ELSE 8 END, path COLLATE NOCASE";

// This runs first in insert_all, so an empty folder list leaves the account with no folder rows.
constexpr std::string_view kClear = "DELETE FROM folders WHERE account_id = ?1";

// No conflict clause: a repeated path is a fault of the caller and must fail
// the whole rewrite.
constexpr std::string_view kInsert =
    "INSERT INTO folders (account_id, path, name, kind, delimiter, unread, total, uid_validity,"
    " updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

// A NULL ?5 keeps the stored uid_validity through the COALESCE. When no row matches the path, the
// UPDATE changes nothing and still succeeds.
constexpr std::string_view kCounts =
    "UPDATE folders SET unread = ?3, total = ?4, uid_validity = COALESCE(?5, uid_validity)"
    " WHERE account_id = ?1 AND path = ?2";

// Expects the transaction opened by replace_folder_rows. Without it, the delete would stand even
// when a later insert fails.
Result<void> insert_all(sqlite3* db, std::string_view account_id,
                        const std::vector<Folder>& folders, std::int64_t updated_at_ms) {
    auto clear = Statement::prepare(db, kClear);
    if (!clear) return clear.take_error();
    clear->bind_text(1, account_id);
    if (auto cleared = clear->run(); !cleared) return cleared;

    auto insert = Statement::prepare(db, kInsert);
    if (!insert) return insert.take_error();
    for (const Folder& folder : folders) {
        // reset lets the one prepared insert be stepped once per folder, and every parameter is
        // bound again after it.
        insert->reset();
        insert->bind_text(1, account_id);
        insert->bind_text(2, folder.path);
        insert->bind_text(3, folder.name);
        insert->bind_text(4, folder_kind_text(folder.kind));
        insert->bind_optional_text(5, folder.delimiter);
        insert->bind_int(6, folder.unread);
        insert->bind_int(7, folder.total);
        insert->bind_optional_int(8, folder.uid_validity);
        insert->bind_int(9, updated_at_ms);
        if (auto inserted = insert->run(); !inserted) return inserted;
    }
    return {};
}

}  // namespace

Result<Folder> folder_from_row(sqlite3_stmt* row) {
    RowReader read(row);
    Folder folder;
    folder.path = read.text(0);
    folder.name = read.text(1);
    // Only our own writes fill the column; any other text lists as a custom folder,
    // where the query's order already puts it.
    folder.kind = folder_kind_or_custom(read.text(2));
    folder.delimiter = read.optional_text(3);
    // The cast keeps only the low 32 bits of a stored value.
    folder.unread = static_cast<std::uint32_t>(read.integer(4));
    folder.total = static_cast<std::uint32_t>(read.integer(5));
    if (auto uid_validity = read.optional_integer(6)) {
        folder.uid_validity = static_cast<std::uint32_t>(*uid_validity);
    }
    // RowReader's error is checked once, after every column has been read; when it is set, the
    // fields already filled are dropped with the folder.
    if (read.error()) return *read.error();
    return folder;
}

Result<std::vector<Folder>> cache_list_folders(sqlite3* db, std::string_view account_id) {
    auto query = Statement::prepare(db, kList);
    if (!query) return query.take_error();
    query->bind_text(1, account_id);
    std::vector<Folder> folders;
    for (;;) {
        auto row = query->step();
        if (!row) return row.take_error();
        // A false step result marks the end of the rows, so an account with no folders gives an
        // empty list.
        if (!*row) return folders;
        auto folder = folder_from_row(query->get());
        if (!folder) return folder.take_error();
        folders.push_back(std::move(*folder));
    }
}

Result<void> replace_folder_rows(sqlite3* db, std::string_view account_id,
                                 const std::vector<Folder>& folders, std::int64_t updated_at_ms) {
    // If insert_all fails, the function returns before commit, so neither the clear nor any insert
    // is committed.
    auto transaction = Transaction::begin(db);
    if (!transaction) return transaction.take_error();
    if (auto written = insert_all(db, account_id, folders, updated_at_ms); !written) {
        return written;
    }
    // commit's own failure is what the caller gets back.
    return transaction->commit();
}

Result<void> cache_update_folder_counts(sqlite3* db, std::string_view account_id,
                                        std::string_view path, std::uint32_t unread,
                                        std::uint32_t total,
                                        std::optional<std::uint32_t> uid_validity) {
    auto counts = Statement::prepare(db, kCounts);
    if (!counts) return counts.take_error();
    counts->bind_text(1, account_id);
    counts->bind_text(2, path);
    counts->bind_int(3, static_cast<std::int64_t>(unread));
    counts->bind_int(4, static_cast<std::int64_t>(total));
    counts->bind_optional_int(5, uid_validity);
    return counts->run();
}

}  // namespace quibel
