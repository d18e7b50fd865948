// The message rows of the mail cache: store a fetched batch (merging with what
// is cached and keeping a folder's newest rows), list a folder newest first,
// read and change flags, delete one message, drop an account. Each operation
// runs on the connection its caller holds under the cache lock; none keeps
// state between calls or talks to a server. Failures are SQLite's own text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>
#include <utility>

#include <sqlite3.h>

#include "platform/base/result.h"
#include "store/records.h"

namespace quibel {

// A folder keeps only its newest rows by date; a listing answers fewer still.
inline constexpr int kFolderRowLimit = 500;
inline constexpr int kMessageListLimit = 400;

// The columns every summary query selects, in the order summary_from_row
// reads them. length() tells whether a body is cached without reading it.
// (The folder listing computes has_body from an index instead.)
inline constexpr std::string_view kSummaryColumns =
    "uid, folder, subject, from_name, from_email, to_json, preview, date, internal_date, size, "
    "is_read, is_starred, has_attachments, length(raw) IS NOT NULL AS has_body, message_id";

// How many columns kSummaryColumns selects: a query that selects more puts
// its first extra column at this position.
inline constexpr int kSummaryColumnCount = [] {
    int columns = 1;
    for (char c : kSummaryColumns) columns += c == ',' ? 1 : 0;
    return columns;
}();

struct MessageFlags {
    bool is_read = false;
    bool is_starred = false;

    friend bool operator==(const MessageFlags&, const MessageFlags&) = default;
};

// Upserts the batch into `folder` in one transaction, then keeps the folder's
// newest kFolderRowLimit rows. A header-only message never drops a cached
// body, its attachment flag, a non-empty preview or a known Message-ID.
// All or nothing; an empty batch does nothing at all.
Result<void> cache_store_messages(sqlite3* db, std::string_view account_id,
                                  std::string_view folder,
                                  const std::vector<FetchedMessage>& batch);

// At most kMessageListLimit summaries, newest date first, then higher UID.
Result<std::vector<MessageSummary>> cache_list_messages(sqlite3* db, std::string_view account_id,
                                                        std::string_view folder);

struct CachedUids {
    std::set<std::uint32_t> all;        // every cached message of the folder
    std::set<std::uint32_t> with_body;  // those whose raw message is cached
};

// The folder's cached UIDs, read without touching the stored bodies.
Result<CachedUids> cache_folder_uids(sqlite3* db, std::string_view account_id,
                                     std::string_view folder);

// Drops the rows of these UIDs from the folder in one transaction (all or
// nothing). The folder's counters stay: whoever calls this rewrites them.
Result<void> cache_forget_messages(sqlite3* db, std::string_view account_id,
                                   std::string_view folder,
                                   const std::vector<std::uint32_t>& uids);

// Drops every message row of the folder; its folder row and counters stay.
Result<void> cache_clear_folder(sqlite3* db, std::string_view account_id, std::string_view folder);

// Sets the flags of those rows of the folder that are cached, in one
// transaction; adds no row and leaves the counters to the caller.
Result<void> cache_follow_flags(sqlite3* db, std::string_view account_id, std::string_view folder,
                                const std::vector<std::pair<std::uint32_t, MessageFlags>>& flags);

// None when the message has no cached row.
Result<std::optional<MessageFlags>> cache_read_flags(sqlite3* db, std::string_view account_id,
                                                     std::string_view folder, std::uint32_t uid);

// Sets both flags and moves the folder's unread counter when the read state
// changed. No transaction: statements already run stay applied on failure.
Result<void> cache_update_flags(sqlite3* db, std::string_view account_id, std::string_view folder,
                                std::uint32_t uid, bool is_read, bool is_starred);

// Deletes the row and, when it existed, counts the folder down.
Result<void> cache_delete_message(sqlite3* db, std::string_view account_id,
                                  std::string_view folder, std::uint32_t uid);

// Drops every message row, then every folder row, of the account.
Result<void> cache_purge_account(sqlite3* db, std::string_view account_id);

// Maps the current row of a statement that selects kSummaryColumns.
Result<MessageSummary> summary_from_row(sqlite3_stmt* row);

// Steps a prepared summary query with its parameters bound and maps every row
// in query order; the first failure replaces the whole list.
Result<std::vector<MessageSummary>> collect_summary_rows(sqlite3_stmt* query);

}  // namespace quibel
