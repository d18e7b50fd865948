/*
 * Builds the shared application state and looks accounts up by id, either under the settings lock
 * or in a list the caller already holds.
 */
#include "store/app_state.h"

namespace quibel {

AppState::AppState(std::filesystem::path settings_path, AppConfig config, CacheDb db,
                   ProfileLock profile)
    : profile_(std::move(profile)),
      settings_path_(std::move(settings_path)),
      config_(std::move(config), "Your settings are temporarily unavailable."),
      db_(std::move(db), "The local mail cache is temporarily unavailable.") {}

Result<Account> find_account(AppState& state, std::string_view id) {
    auto held = state.lock_settings();
    if (!held) return held.take_error();
    const auto& accounts = (*held)->accounts;
    // Returns a copy, so the caller keeps a valid Account after the guard releases the settings
    // lock on return.
    if (auto index = find_account_index(accounts, id)) return accounts[*index];
    return ErrorText("That account no longer exists.");
}

std::optional<std::size_t> find_account_index(const std::vector<Account>& accounts,
                                              std::string_view id) {
    // A linear scan where duplicate ids resolve to the first match. An empty list or no match
    // gives nullopt.
    for (std::size_t index = 0; index < accounts.size(); ++index) {
        if (accounts[index].id == id) return index;
    }
    return std::nullopt;
}

}  // namespace quibel
