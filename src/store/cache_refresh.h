// How a refresh's answer from the server enters the mail cache: the folder
// list (keeping what the server was not asked this time), the target folder's
// page, the rows it no longer has and the flags of rows checked again. Runs on
// the connection its caller holds under the cache lock and never talks to a
// server; the caller turns its job's outcome into a RefreshPage.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string_view>

#include <sqlite3.h>

#include "platform/base/result.h"
#include "store/records.h"

namespace quibel {

// UIDs from `from` up that the target still has, and of those the unread and
// the starred ones; all three ascending.
struct CheckedRows {
    std::uint32_t from = 0;
    std::span<const std::uint32_t> present;
    std::span<const std::uint32_t> unread;
    std::span<const std::uint32_t> starred;
};

// Views of what one refresh fetched; they must outlive the merge.
struct RefreshPage {
    std::span<const Folder> folders;  // every listed folder, with the counts asked for
    std::string_view folder;          // the target's path as listed
    std::span<const FetchedMessage> messages;  // the target's page
    std::optional<std::uint32_t> uid_validity;
    bool cache_reset = false;                // the target's rows belong to an older UIDVALIDITY
    std::span<const std::uint32_t> vanished;  // cached UIDs the server no longer has
    std::optional<CheckedRows> checked;
};

// `cached_before`: the target's cached UIDs as the job was given them. A
// reset clears the target's rows first and stands even when a later step
// fails; the folder rows are stamped `updated_at_ms`. A row removed from the
// cache while the job ran is not brought back by the page.
Result<void> cache_merge_refresh(sqlite3* db, std::string_view account_id, const RefreshPage& page,
                                 const std::set<std::uint32_t>& cached_before,
                                 std::int64_t updated_at_ms);

}  // namespace quibel
