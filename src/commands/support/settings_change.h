// How a command changes the settings document: by the settings rule
// (change_settings: a copy changed, written whole, then swapped in, all under
// the settings lock), run on the blocking pool.
#pragma once

#include <utility>

#include "commands/support/frame.h"

namespace quibel::commands {

// save_settings writes and flushes a file, which must not hold up a worker;
// the lock is taken and released on the one blocking thread, never across an
// await. `change` (AppConfig&) -> Result<...> runs there too, so it captures
// by value.
// Keep the awaiter in a named variable and await that: g++ 12 destroys a
// temporary awaiter that holds captured values twice.
//     auto saving = apply_settings_change(state, [payload](AppConfig& copy) { ... });
//     auto saved = co_await saving;
template <class Change>
auto apply_settings_change(AppState& state, Change change) {
    return run_blocking(
        [&state, change = std::move(change)]() mutable { return change_settings(state, change); });
}

}  // namespace quibel::commands
