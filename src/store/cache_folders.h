// The folder rows of the mail cache: an account's folders in display order,
// the whole list rewritten in one transaction, and one folder's counts. Each
// operation runs on the connection its caller holds under the cache lock and
// never talks to a server. Failures are SQLite's own text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "platform/base/result.h"
#include "store/records.h"

namespace quibel {

// By kind rank ("inbox" first, unknown kinds with "custom"), then by path
// with ASCII letters folded.
Result<std::vector<Folder>> cache_list_folders(sqlite3* db, std::string_view account_id);

// Maps the current row of the folder listing.
Result<Folder> folder_from_row(sqlite3_stmt* row);

// Replaces every folder row of the account by `folders`, all stamped with
// `updated_at_ms`. All or nothing: a repeated path leaves the old rows.
Result<void> replace_folder_rows(sqlite3* db, std::string_view account_id,
                                 const std::vector<Folder>& folders, std::int64_t updated_at_ms);

// Sets one folder's counts; no UIDVALIDITY keeps the stored one. A path
// without a row changes nothing.
Result<void> cache_update_folder_counts(sqlite3* db, std::string_view account_id,
                                        std::string_view path, std::uint32_t unread,
                                        std::uint32_t total,
                                        std::optional<std::uint32_t> uid_validity);

}  // namespace quibel
