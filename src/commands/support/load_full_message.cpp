// load_full_message: a cached body is served from the cache with no network;
// otherwise the message is fetched and stored, keeping any flag that changed
// on the row while the fetch ran.
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "commands/support/message_detail.h"
#include "imap_service/message_jobs.h"
#include "store/cache_messages.h"
#include "store/cache_reads.h"

namespace quibel::commands {

namespace {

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
        return cache_read_message((*db)->get(), account_id, folder, uid);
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
