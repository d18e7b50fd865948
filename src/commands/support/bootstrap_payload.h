// BootstrapPayload: everything the page needs before it can show anything
// (accounts, settings, version, platform), answered at start and after every
// account change. Reads the settings under their lock; never writes them.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"
#include "store/app_state.h"
#include "store/settings.h"

namespace quibel::commands {

inline constexpr const char* kAppVersion = "0.1.0";
// The page picks platform-specific touches from this; this build runs on Linux.
inline constexpr const char* kPlatform = "linux";

struct BootstrapPayload {
    std::vector<Account> accounts;  // in the document's order, never with a password
    Settings settings;
    std::string version = kAppVersion;
    std::string platform = kPlatform;
};

// Copies the accounts and settings under the settings lock, so the answer is
// the document either before or after any change, never a half-made one.
// Takes lock_settings: never call it while holding that lock.
Result<BootstrapPayload> bootstrap_payload(AppState& state);

// {"accounts":[...],"settings":{...},"version":...,"platform":...}
void to_json(nlohmann::ordered_json& out, const BootstrapPayload& payload);

}  // namespace quibel::commands
