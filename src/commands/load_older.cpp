// load_older: the page of a folder just older than the oldest message shown,
// fetched with the same header fetch and body prefetch as a refresh, stored
// in the cache and answered as fetched (not read back).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/support/frame.h"
#include "imap_service/load_older.h"
#include "store/cache_messages.h"

namespace quibel::commands {

// Read from the call's "payload" object; limit may be null or missing, in which case the default
// page size is used.
struct LoadOlderPayload {
    std::string account_id;
    std::string folder;
    std::uint32_t before_uid = 0;
    std::optional<std::uint32_t> limit;
};

}  // namespace quibel::commands

template <>
struct quibel::json::RecordFields<quibel::commands::LoadOlderPayload> {
    static constexpr std::string_view name = "LoadOlderPayload";
    static constexpr auto fields = std::tuple{
        field("accountId", &quibel::commands::LoadOlderPayload::account_id),
        field("folder", &quibel::commands::LoadOlderPayload::folder),
        field("beforeUid", &quibel::commands::LoadOlderPayload::before_uid),
        field("limit", &quibel::commands::LoadOlderPayload::limit),
    };
};

namespace quibel::commands {

namespace {

constexpr std::uint32_t kDefaultOlderPage = 60;

Task<Result<Value>> load_older(AppState& state, LoadOlderPayload payload) {
    auto account = find_account(state, payload.account_id);
    if (!account) co_return account.take_error();
    // A given limit is clamped to 10..100: 5 gives 10, 40 stays 40 and 500 gives 100; no limit
    // gives 60.
    const std::uint32_t page_size =
        payload.limit ? std::clamp(*payload.limit, std::uint32_t{10}, std::uint32_t{100})
                      : kDefaultOlderPage;

    // UIDs whose bodies are already cached, read under a short database lock that ends before the
    // server is asked.
    auto cached_bodies = [&]() -> Result<std::set<std::uint32_t>> {
        auto db = state.lock_db();
        if (!db) return db.take_error();
        auto cached = cache_folder_uids((*db)->get(), payload.account_id, payload.folder);
        if (!cached) return cached.take_error();
        return std::move(cached->with_body);
    }();
    if (!cached_bodies) co_return cached_bodies.take_error();

    // Everything the job needs is moved or copied into it, so the job holds no reference to this
    // frame while it runs on another thread.
    auto pending = run_blocking([account = std::move(*account), folder = payload.folder,
                                       before = payload.before_uid, page_size,
                                       known = std::move(*cached_bodies)] {
        return imap::imap_load_older(account, folder, before, page_size, known);
    });
    auto page = co_await pending;
    if (!page) co_return page.take_error();

    // Copied before storing: the answer is the page as fetched, not rows read back from the cache.
    std::vector<MessageSummary> summaries;
    summaries.reserve(page->size());
    for (const auto& fetched : *page) summaries.push_back(fetched.summary);

    // A second, separate lock hold; if this write fails the command fails even though the server
    // fetch succeeded.
    auto stored = [&]() -> Result<void> {
        auto db = state.lock_db();
        if (!db) return db.take_error();
        return cache_store_messages((*db)->get(), payload.account_id, payload.folder, *page);
    }();
    if (!stored) co_return stored.take_error();
    co_return Value(summaries);
}

}  // namespace

// The arguments are read from the call's "payload" key.
Task<void> start_load_older(shell::Call call) {
    return run_command(std::move(call), "payload", load_older);
}

}  // namespace quibel::commands
