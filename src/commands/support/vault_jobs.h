// The credential vault as the commands call it. The keyring may prompt, to
// unlock or to create a collection, for as long as the user takes: so every
// call runs on the blocking pool, never on a worker, and callers make it
// while they hold no lock of AppState.
#pragma once

#include <string>

#include "commands/support/frame.h"
#include "platform/vault/vault.h"

namespace quibel::commands {

inline Task<Result<void>> store_in_vault(const std::string& account_id, const std::string& password) {
    auto pending = run_blocking([&] { return vault::store_password(account_id, password); });
    co_return co_await pending;
}

// Like vault::delete_password, it never fails its caller.
inline Task<void> forget_in_vault(const std::string& account_id) {
    auto pending = run_blocking([&]() -> Result<void> {
        vault::delete_password(account_id);
        return {};
    });
    (void)co_await pending;
}

}  // namespace quibel::commands
