/*
 * Turns raw header fields into the values a message list shows: Message-IDs without brackets, a
 * short preview with white space collapsed, contacts, and a date in milliseconds since the Unix
 * epoch. parse_date_millis splits the value into tokens with comments removed, places day, month,
 * year, time and zone by their order, checks each field, and only then converts with
 * days_from_civil. read_header_block parses a header block through the mime helpers and uses the
 * root text part's declared charset as the fallback for reading the subject and address names.
 */
#include "message/header_fields.h"

#include <array>

#include <glib.h>

#include "message/charsets.h"
#include "message/mime_access.h"
#include "platform/text/utf8.h"

namespace quibel::message {

namespace {

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// One scalar value of UTF-8 text at `at`; a broken sequence reads as one byte.
char32_t next_scalar(std::string_view text, std::size_t& at) {
    // The length comes from the lead byte alone. Continuation bytes are not checked, and a
    // sequence that would run past the end is read as one byte. The lead is masked with 0x7F >>
    // length: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. Precondition: `at` is inside the text.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (at + length > text.size()) length = 1;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (byte(at + i) & 0x3F);
    at += length;
    return c;
}

}  // namespace

// After text::trim, every leading and trailing "<" or ">" is removed, so "<<id@x>>" gives "id@x".
// Brackets inside the text are kept.
std::string strip_angle_brackets(std::string_view text) {
    std::string_view inner = text::trim(text);
    while (!inner.empty() && (inner.front() == '<' || inner.front() == '>')) inner.remove_prefix(1);
    while (!inner.empty() && (inner.back() == '<' || inner.back() == '>')) inner.remove_suffix(1);
    return std::string(inner);
}

// Runs of white space become one space, and white space at either end is dropped. count counts
// scalars, the joining spaces included. A word is appended only when the next word starts or the
// loop ends, using word_end, which stops advancing once count reaches kept. For example, "a  b"
// gives "a b".
std::string preview_snippet(std::string_view text) {
    constexpr std::size_t kept = 220;
    constexpr std::size_t enough = 240;
    std::string out;
    std::size_t count = 0;
    std::size_t at = 0;
    bool in_word = false;
    std::size_t word_start = 0;  // the current word's bytes not yet copied
    std::size_t word_end = 0;
    // Scanning stops once count passes enough, so a long body is not read to its end.
    while (at < text.size() && count <= enough) {
        std::size_t start = at;
        char32_t c = next_scalar(text, at);
        if (is_white_space(c)) {
            in_word = false;
            continue;
        }
        if (!in_word) {
            out.append(text, word_start, word_end - word_start);
            if (count > 0) {
                out += ' ';
                ++count;
            }
            word_start = word_end = start;
        }
        in_word = true;
        // A word is copied in one piece; past the kept length only the stop
        // matters, so the rest of a long word is not copied.
        if (count < kept) word_end = at;
        ++count;
    }
    out.append(text, word_start, word_end - word_start);
    // A joining space added after the kept length would end the text, and cutting to the first
    // kept scalars removes it.
    out.resize(text::first_scalars(out, kept).size());
    return out;
}

// An absent value gives no contacts. The view is copied into a std::string so the parser gets a
// NUL-terminated string, and it is read with no fallback charset.
std::vector<Contact> collect_addresses(std::optional<std::string_view> raw_value) {
    if (!raw_value) return {};
    return mime::addresses_from_raw(std::string(*raw_value).c_str(), {});
}

namespace {

// Splits at blanks and commas after dropping (possibly nested) comments.
std::vector<std::string> date_tokens(std::string_view value) {
    std::vector<std::string> tokens;
    std::string current;
    int comment_depth = 0;
    auto flush = [&] {
        if (!current.empty()) tokens.push_back(std::move(current));
        current.clear();
    };
    for (char c : value) {
        if (c == '(') {
            ++comment_depth;
            flush();
        } else if (c == ')' && comment_depth > 0) {
            --comment_depth;
        } else if (comment_depth > 0) {
            continue;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') {
            flush();
        } else {
            current += c;
        }
    }
    flush();
    return tokens;
}

bool all_digits(std::string_view token, std::size_t min_length, std::size_t max_length) {
    if (token.size() < min_length || token.size() > max_length) return false;
    for (char c : token) {
        if (!g_ascii_isdigit(c)) return false;
    }
    return true;
}

// Callers pass at most four digits they have checked, so the value cannot overflow.
int number(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

bool same_ascii_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i]))
            return false;
    }
    return true;
}

// 1 to 12, or 0 when the token names no month ("Jan" or "January").
int month_number(std::string_view token) {
    static constexpr std::array<std::string_view, 12> names = {
        "january", "february", "march",     "april",   "may",      "june",
        "july",    "august",   "september", "october", "november", "december"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (same_ascii_letters(token, names[i].substr(0, 3)) || same_ascii_letters(token, names[i]))
            return static_cast<int>(i) + 1;
    }
    return 0;
}

bool is_day_name(std::string_view token) {
    static constexpr std::array<std::string_view, 7> names = {
        "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
    for (auto name : names) {
        if (same_ascii_letters(token, name.substr(0, 3)) || same_ascii_letters(token, name)) return true;
    }
    return false;
}

struct ClockTime {
    int hour = 0, minute = 0, second = 0;
};

// Two or three colon-separated fields of one or two digits each. "10:05" gives second 0, and
// "10:05:15:00" or "10" gives none. The ranges are checked by the caller.
std::optional<ClockTime> clock_time(std::string_view token) {
    std::array<std::string_view, 3> fields;
    std::size_t count = 0;
    while (count < 3) {
        std::size_t colon = token.find(':');
        fields[count++] = token.substr(0, colon);
        if (colon == std::string_view::npos) break;
        token.remove_prefix(colon + 1);
        if (count == 3) return std::nullopt;  // a fourth field
    }
    if (count < 2) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        if (!all_digits(fields[i], 1, 2)) return std::nullopt;
    }
    return ClockTime{number(fields[0]), number(fields[1]), count == 3 ? number(fields[2]) : 0};
}

// The zone offset in minutes east of UTC; None for a malformed numeric zone.
// Named zones other than the North American ones count as UTC, as mail
// practice has it.
std::optional<int> zone_minutes(std::string_view token) {
    if (token.empty()) return 0;
    if (token[0] == '+' || token[0] == '-') {
        std::string_view digits = token.substr(1);
        if (!all_digits(digits, 4, 4)) return std::nullopt;
        int hours = number(digits.substr(0, 2));
        int minutes = number(digits.substr(2));
        if (minutes > 59) return std::nullopt;
        int offset = hours * 60 + minutes;
        return token[0] == '-' ? -offset : offset;
    }
    struct Named { std::string_view name; int hours; };
    static constexpr std::array<Named, 8> named = {{{"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
                                                     {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}}};
    for (const auto& zone : named) {
        if (same_ascii_letters(token, zone.name)) return zone.hours * 60;
    }
    return 0;
}

bool is_leap(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(std::int64_t year, int month) {
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
    year -= month <= 2;
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t year_of_era = year - era * 400;
    std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// Two digits below 50 mean 20xx ("24" gives 2024) and the others 19xx ("99" gives 1999). Three
// digits count from 1900, so "124" gives 2024.
std::optional<int> full_year(std::string_view token) {
    if (!all_digits(token, 2, 4)) return std::nullopt;
    int year = number(token);
    if (token.size() == 2) return year < 50 ? 2000 + year : 1900 + year;
    if (token.size() == 3) return 1900 + year;
    return year;
}

}  // namespace

std::optional<std::int64_t> parse_date_millis(std::string_view value) {
    std::vector<std::string> tokens = date_tokens(value);
    std::size_t at = 0;
    // Past the last token an empty view is returned, so a missing field fails its check below
    // instead of reading out of range.
    auto token = [&](std::size_t i) -> std::string_view {
        return i < tokens.size() ? std::string_view(tokens[i]) : std::string_view();
    };
    if (is_day_name(token(at))) ++at;

    std::string_view day_token, month_token, year_token, time_token;
    if (month_number(token(at)) != 0) {
        // "Jan 5 2024 10:00" or the asctime order "Jan 5 10:00:00 2024".
        month_token = token(at);
        day_token = token(at + 1);
        // A colon in the third token marks the asctime order, in which the year comes after the
        // time.
        if (token(at + 2).find(':') != std::string_view::npos) {
            time_token = token(at + 2);
            year_token = token(at + 3);
        } else {
            year_token = token(at + 2);
            time_token = token(at + 3);
        }
    } else {
        day_token = token(at);
        month_token = token(at + 1);
        year_token = token(at + 2);
        time_token = token(at + 3);
    }
    std::string_view zone_token = token(at + 4);
    // A twelve-hour clock ("10:05:15 PM", "10:05PM") is read as such.
    std::string_view meridiem;
    auto is_meridiem = [](std::string_view t) { return same_ascii_letters(t, "AM") || same_ascii_letters(t, "PM"); };
    // The meridiem may be stuck to the time or stand as its own token. In the second case the zone
    // is taken from the token after it.
    if (time_token.size() > 2 && is_meridiem(time_token.substr(time_token.size() - 2))) {
        meridiem = time_token.substr(time_token.size() - 2);
        time_token.remove_suffix(2);
    } else if (is_meridiem(zone_token)) {
        meridiem = zone_token;
        zone_token = token(at + 5);
    }

    int month = month_number(month_token);
    auto year = full_year(year_token);
    auto time = clock_time(time_token);
    if (time && !meridiem.empty()) {
        // 12 AM gives 0, 12 PM gives 12 and 1 PM gives 13. An hour of 0 or above 12 with a
        // meridiem is no date.
        if (time->hour < 1 || time->hour > 12) return std::nullopt;
        time->hour = time->hour % 12 + (same_ascii_letters(meridiem, "PM") ? 12 : 0);
    }
    auto zone = zone_minutes(zone_token);
    // Every field must be present and well-formed before any range check or arithmetic.
    if (month == 0 || !year || !time || !zone || !all_digits(day_token, 1, 2)) return std::nullopt;
    int day = number(day_token);
    // The day is checked against that month in that year, so 29 Feb 2023 is rejected and 29 Feb
    // 2024 is accepted.
    if (day < 1 || day > days_in_month(*year, month)) return std::nullopt;
    if (time->hour > 23 || time->minute > 59 || time->second > 59) return std::nullopt;
    if (*zone <= -24 * 60 || *zone >= 24 * 60) return std::nullopt;

    // The zone offset is subtracted to get UTC: "1 Jan 2024 10:00:00 +0100" gives 09:00 UTC on
    // that day.
    std::int64_t seconds = days_from_civil(*year, month, day) * 86400 + time->hour * 3600 +
                           time->minute * 60 + time->second - static_cast<std::int64_t>(*zone) * 60;
    return seconds * 1000;
}

std::optional<HeaderBlock> read_header_block(std::string_view block) {
    auto message = mime::parse_message(block);
    // A block GMime cannot parse gives no result.
    if (!message) return std::nullopt;
    GMimeObject* headers = GMIME_OBJECT(message.get());
    // Without the body, the charset of a single text part is all there is
    // to read raw eight-bit header text by.
    GMimeObject* root = g_mime_message_get_mime_part(message.get());
    // Only a root part of type text supplies a charset. A UTF-8 or US-ASCII label names no
    // conversion, so it is cleared and counts as none declared.
    std::string charset = mime::is_type(root, "text", "*") ? mime::declared_charset(root) : std::string();
    if (names_utf8_or_ascii(charset)) charset.clear();
    HeaderBlock result;
    // A missing Subject is replaced by no_subject.
    result.subject = mime::decoded_header(headers, "Subject", charset).value_or(std::string(no_subject));
    auto from = mime::collect_addresses(headers, "From", charset);
    // Only the first From address is kept.
    if (!from.empty()) {
        result.from_name = std::move(from.front().name);
        result.from_email = std::move(from.front().email);
    }
    result.to = mime::collect_addresses(headers, "To", charset);
    result.date = mime::message_date_millis(headers);
    // The Message-ID is stored without its angle brackets.
    if (auto id = mime::header_value(headers, "Message-ID")) result.message_id = strip_angle_brackets(*id);
    return result;
}

}  // namespace quibel::message
