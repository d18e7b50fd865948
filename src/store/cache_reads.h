// Reads of message rows beyond one folder's listing: a single message with its
// stored body, and an account's starred messages across its folders. Each runs
// on the connection its caller holds under the cache lock and never talks to a
// server. Failures are SQLite's own text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "platform/base/result.h"
#include "store/records.h"

namespace quibel {

struct CachedMessage {
    std::optional<MessageSummary> summary;  // none: no cached row
    std::optional<std::string> raw;         // none: the row holds no body
};

// The body is read only once the summary shows that one is stored, so a
// header-only row costs one small query.
Result<CachedMessage> cache_read_message(sqlite3* db, std::string_view account_id,
                                         std::string_view folder, std::uint32_t uid);

// At most kMessageListLimit starred summaries of the account, newest date
// first, then higher UID; each summary's folder tells where it lives.
Result<std::vector<MessageSummary>> cache_list_starred(sqlite3* db, std::string_view account_id);

}  // namespace quibel
