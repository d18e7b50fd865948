// move_message: moves a message to another folder of its account (archive,
// trash or any folder). The source row leaves the cache after the server
// move; the target learns of the message at its next refresh. Answers null.
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/support/frame.h"
#include "commands/commands.h"
#include "imap_service/message_jobs.h"
#include "store/cache_messages.h"

namespace quibel::commands {

struct MovePayload {
    std::string account_id;
    std::string source;
    std::uint32_t uid = 0;
    std::string target;
};

}  // namespace quibel::commands

template <>
struct quibel::json::RecordFields<quibel::commands::MovePayload> {
    using P = quibel::commands::MovePayload;
    static constexpr std::string_view name = "MovePayload";
    static constexpr auto fields = std::tuple{
        field("accountId", &P::account_id), field("source", &P::source), field("uid", &P::uid),
        field("target", &P::target),
    };
};

namespace quibel::commands {

namespace {

Result<void> forget_cached(AppState& state, const MovePayload& payload) {
    auto db = state.lock_db();
    if (!db) return db.take_error();
    return cache_delete_message((*db)->get(), payload.account_id, payload.source, payload.uid);
}

Task<Result<Value>> move_message(AppState& state, MovePayload payload) {
    auto account = find_account(state, payload.account_id);
    if (!account) co_return account.take_error();

    auto pending = run_blocking([account = std::move(*account), payload] {
        return imap::imap_move_message(account, payload.source, payload.target, payload.uid);
    });
    auto moved = co_await pending;
    if (!moved) co_return moved.take_error();

    if (auto forgotten = forget_cached(state, payload); !forgotten) co_return forgotten.take_error();
    co_return Value(nullptr);
}

}  // namespace

Task<void> start_move_message(shell::Call call) {
    return run_command(std::move(call), "payload", move_message);
}

}  // namespace quibel::commands
