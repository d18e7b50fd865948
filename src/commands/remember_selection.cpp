// remember_selection: records the account and folder on view, so the next
// start opens them again. Answers null.
#include <optional>
#include <string>

#include "commands/support/settings_change.h"
#include "commands/commands.h"

namespace quibel::commands {

struct RememberSelectionPayload {
    std::optional<std::string> account_id;
    std::optional<std::string> folder;
};

}  // namespace quibel::commands

template <>
struct quibel::json::RecordFields<quibel::commands::RememberSelectionPayload> {
    static constexpr std::string_view name = "RememberSelectionPayload";
    static constexpr auto fields = std::tuple{
        field("accountId", &quibel::commands::RememberSelectionPayload::account_id),
        field("folder", &quibel::commands::RememberSelectionPayload::folder),
    };
};

namespace quibel::commands {

namespace {

Task<Result<Value>> remember_selection(AppState& state, RememberSelectionPayload payload) {
    auto saving = apply_settings_change(state, [payload](AppConfig& copy) -> Result<void> {
        // An account deleted meanwhile is not an error: the page's view is
        // simply stale, and the folder is still worth keeping.
        if (payload.account_id && find_account_index(copy.accounts, *payload.account_id))
            copy.settings.last_account_id = payload.account_id;
        // Any folder text, such as the starred view's own key, is the page's to choose.
        if (payload.folder) copy.settings.last_folder = payload.folder;
        return {};
    });
    auto saved = co_await saving;
    if (!saved) co_return saved.take_error();
    co_return Value(nullptr);
}

}  // namespace

Task<void> start_remember_selection(shell::Call call) {
    return run_command(std::move(call), "payload", remember_selection);
}

}  // namespace quibel::commands
