// set_flag: marks a message read or unread, starred or not, on the server and
// then in the cache. Answers null.
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/support/frame.h"
#include "commands/commands.h"
#include "imap_service/message_jobs.h"
#include "store/cache_messages.h"

namespace quibel::commands {

struct SetFlagPayload {
    std::string account_id;
    std::string folder;
    std::uint32_t uid = 0;
    std::string flag;  // "read" or "starred"
    bool value = false;
};

}  // namespace quibel::commands

template <>
struct quibel::json::RecordFields<quibel::commands::SetFlagPayload> {
    using P = quibel::commands::SetFlagPayload;
    static constexpr std::string_view name = "SetFlagPayload";
    static constexpr auto fields = std::tuple{
        field("accountId", &P::account_id), field("folder", &P::folder), field("uid", &P::uid),
        field("flag", &P::flag),           field("value", &P::value),
    };
};

namespace quibel::commands {

namespace {

// Only proves the cache can be read before the server is touched.
Result<void> check_cache_readable(AppState& state, const SetFlagPayload& payload) {
    auto db = state.lock_db();
    if (!db) return db.take_error();
    auto flags = cache_read_flags((*db)->get(), payload.account_id, payload.folder, payload.uid);
    if (!flags) return flags.take_error();
    return {};
}

// Re-reads the row under the same hold as the write, so a change of the other
// flag made meanwhile (another set_flag, a refresh) is kept.
Result<void> write_flag(AppState& state, const SetFlagPayload& payload) {
    auto db = state.lock_db();
    if (!db) return db.take_error();
    sqlite3* connection = (*db)->get();
    auto stored = cache_read_flags(connection, payload.account_id, payload.folder, payload.uid);
    if (!stored) return stored.take_error();
    MessageFlags flags = stored->value_or(MessageFlags{});
    (payload.flag == "read" ? flags.is_read : flags.is_starred) = payload.value;
    return cache_update_flags(connection, payload.account_id, payload.folder, payload.uid,
                              flags.is_read, flags.is_starred);
}

Task<Result<Value>> set_flag(AppState& state, SetFlagPayload payload) {
    if (payload.flag != "read" && payload.flag != "starred")
        co_return ErrorText("Unknown message flag.");
    auto account = find_account(state, payload.account_id);
    if (!account) co_return account.take_error();
    if (auto readable = check_cache_readable(state, payload); !readable)
        co_return readable.take_error();

    auto pending = run_blocking([account = std::move(*account), payload] {
        return imap::imap_set_flag(account, payload.folder, payload.uid, payload.flag, payload.value);
    });
    auto changed = co_await pending;
    if (!changed) co_return changed.take_error();

    if (auto written = write_flag(state, payload); !written) co_return written.take_error();
    co_return Value(nullptr);
}

}  // namespace

Task<void> start_set_flag(shell::Call call) {
    return run_command(std::move(call), "payload", set_flag);
}

}  // namespace quibel::commands
