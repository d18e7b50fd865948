/*
 * Builds the start-up answer by copying the accounts and settings while the settings lock is held,
 * then serialises it with its keys in insertion order.
 */
#include "commands/support/bootstrap_payload.h"

namespace quibel::commands {

Result<BootstrapPayload> bootstrap_payload(AppState& state) {
    auto held = state.lock_settings();
    if (!held) return held.take_error();
    BootstrapPayload payload;
    payload.accounts = (*held)->accounts;
    payload.settings = (*held)->settings;
    return payload;
}

void to_json(nlohmann::ordered_json& out, const BootstrapPayload& payload) {
    out = nlohmann::ordered_json::object();
    // The array is created before the push loop, so "accounts" is an array even when there are no
    // accounts.
    out["accounts"] = nlohmann::ordered_json::array();
    for (const auto& account : payload.accounts) out["accounts"].push_back(account);
    out["settings"] = payload.settings;
    out["version"] = payload.version;
    out["platform"] = payload.platform;
}

}  // namespace quibel::commands
