// update_settings: stores the user's preferences after bringing every value
// into the range the page can show. Answers the settings as stored.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "commands/support/settings_change.h"
#include "commands/commands.h"

namespace quibel::commands {

struct UpdateSettingsPayload {
    Settings settings;  // missing keys take their defaults, as in the file
};

}  // namespace quibel::commands

template <>
struct quibel::json::RecordFields<quibel::commands::UpdateSettingsPayload> {
    static constexpr std::string_view name = "UpdateSettingsPayload";
    static constexpr auto fields = std::tuple{
        field("settings", &quibel::commands::UpdateSettingsPayload::settings),
    };
};

namespace quibel::commands {

namespace {

constexpr std::uint32_t kMaxAutoRefreshMinutes = 120;

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "#" and six hexadecimal digits, in either letter case.
bool is_accent_colour(std::string_view text) {
    return text.size() == 7 && text[0] == '#' &&
           std::all_of(text.begin() + 1, text.end(), is_hex_digit);
}

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> allowed) {
    return std::find(allowed.begin(), allowed.end(), text) != allowed.end();
}

// Values the page cannot show fall back to the defaults; comparisons are
// exact, so "Dark" is not "dark".
Settings normalized(Settings settings) {
    const Settings defaults;
    if (!is_one_of(settings.theme, {"dark", "light", "system"})) settings.theme = defaults.theme;
    if (!is_accent_colour(settings.accent)) settings.accent = defaults.accent;
    if (!is_one_of(settings.density, {"compact", "comfortable"}))
        settings.density = defaults.density;
    settings.auto_refresh_minutes = std::min(settings.auto_refresh_minutes, kMaxAutoRefreshMinutes);
    return settings;
}

Task<Result<Value>> update_settings(AppState& state, UpdateSettingsPayload payload) {
    const Settings settings = normalized(std::move(payload.settings));
    auto saving = apply_settings_change(state, [settings](AppConfig& copy) -> Result<void> {
        copy.settings = settings;
        return {};
    });
    auto saved = co_await saving;
    if (!saved) co_return saved.take_error();
    co_return Value(settings);
}

}  // namespace

Task<void> start_update_settings(shell::Call call) {
    return run_command(std::move(call), "payload", update_settings);
}

}  // namespace quibel::commands
