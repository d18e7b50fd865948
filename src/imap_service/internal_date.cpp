// INTERNALDATE in the IMAP date-time form "%d-%b-%Y %H:%M:%S %z"; the day may
// come with a leading blank (" 1-Jan-2024").
#include <array>
#include <charconv>
#include <chrono>

#include "imap_service/page.h"

namespace quibel::imap {
namespace {

// Succeeds only when from_chars consumes the whole field, so "4a" fails rather than reading as 4.
// An empty field also fails.
bool number(std::string_view text, int& out) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<std::int64_t> parse_internal_date(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // d-Mon-yyyy hh:mm:ss +zzzz
    const std::size_t dash1 = text.find('-');
    // This is the least length that can hold everything after the day: dash, month, dash, year,
    // blank, time, blank, zone. It also keeps the substr calls below in range.
    if (dash1 == std::string_view::npos || text.size() < dash1 + 1 + 3 + 1 + 4 + 1 + 8 + 1 + 5)
        return std::nullopt;
    int day, year, hour, minute, second, zone;
    if (!number(text.substr(0, dash1), day)) return std::nullopt;
    const std::string_view month_name = text.substr(dash1 + 1, 3);
    static constexpr std::array<std::string_view, 12> months = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    unsigned month = 0;
    while (month < 12 && months[month] != month_name) ++month;
    if (month == 12 || text[dash1 + 4] != '-') return std::nullopt;
    std::string_view rest = text.substr(dash1 + 5);
    // This is the exact layout after the second dash, as in "2024 02:44:25 -0700": 19 characters,
    // with blanks at 4 and 13, colons at 7 and 10, and the zone sign at 14.
    if (rest.size() != 4 + 1 + 8 + 1 + 5 || rest[4] != ' ' || rest[7] != ':' || rest[10] != ':' ||
        rest[13] != ' ' || (rest[14] != '+' && rest[14] != '-')) {
        return std::nullopt;
    }
    if (!number(rest.substr(0, 4), year) || !number(rest.substr(5, 2), hour) ||
        !number(rest.substr(8, 2), minute) || !number(rest.substr(11, 2), second) ||
        !number(rest.substr(15, 4), zone)) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(month + 1),
                              std::chrono::day(static_cast<unsigned>(day))};
    // date.ok() rejects days such as 31-Feb, and a second of 60 is allowed for a leap second.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    const int zone_minutes = (zone / 100) * 60 + zone % 100;
    const auto local = sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
    // Subtracting the offset gives UTC. For "02:44:25 -0700" the offset is -420 minutes, so 420
    // minutes are added, giving 09:44:25 UTC.
    const auto utc = local - minutes(rest[14] == '-' ? -zone_minutes : zone_minutes);
    return duration_cast<milliseconds>(utc.time_since_epoch()).count();
}

}  // namespace quibel::imap
