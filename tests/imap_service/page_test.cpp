// The prefetch choice, UID sets and INTERNALDATE reading.
#include <gtest/gtest.h>

#include "imap_service/page.h"

namespace quibel::imap {
namespace {

// Builds a summary with only its uid, date and size set; every other field keeps its default.
MessageSummary message(std::uint32_t uid, std::int64_t date, std::uint64_t size) {
    MessageSummary summary;
    summary.uid = uid;
    summary.date = date;
    summary.size = size;
    return summary;
}

// Each row passes its headers and already-known uids to select_prefetch and compares the whole
// vector, so both the choice and its order count.
TEST(PageTest, PrefetchSelection) {
    struct Row {
        const char* label;
        std::vector<MessageSummary> headers;
        std::set<std::uint32_t> known;
        std::vector<std::uint32_t> expected;
    };
    std::vector<MessageSummary> sixty;
    // Dates rise with the uid, so the newest 45 are uids 60 down to 16: the loop below stops after
    // 45 steps, at 15.
    for (std::uint32_t uid = 1; uid <= 60; ++uid) sixty.push_back(message(uid, uid * 1000, 10'000));
    std::vector<std::uint32_t> newest45;
    for (std::uint32_t uid = 60; uid > 15; --uid) newest45.push_back(uid);
    std::vector<MessageSummary> big;
    // Here uid 1 is the newest. Ten 2.4 MB bodies total 24,000,000 bytes; the row expects the
    // eleventh, which would reach 26,400,000, to be passed over while the oldest, a 500,000-byte
    // uid 12, still fits.
    for (std::uint32_t uid = 1; uid <= 11; ++uid) big.push_back(message(uid, 100 - uid, 2'400'000));
    big.push_back(message(12, 1, 500'000));
    std::vector<MessageSummary> tiny;
    // With every date equal and every size zero, neither the date order nor the byte total can
    // choose, so the row expects the first 45 in the order given.
    for (std::uint32_t uid = 1; uid <= 50; ++uid) tiny.push_back(message(uid, 0, 0));  // equal dates

    const std::vector<Row> rows = {
        {"45 newest of 60", sixty, {}, newest45},
        {"over 2.5 MB never, exactly 2.5 MB yes",
         {message(1, 10, 3'000'000), message(2, 5, 2'500'000)}, {}, {2}},
        {"budget skips the eleventh, takes the twelfth", big, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}},
        {"cached bodies are not candidates", {message(1, 1, 10), message(2, 2, 10)}, {2}, {1}},
        {"equal dates keep answer order, capped at 45", tiny, {}, [] {
             std::vector<std::uint32_t> first45;
             for (std::uint32_t uid = 1; uid <= 45; ++uid) first45.push_back(uid);
             return first45;
         }()},
    };
    for (const auto& row : rows) EXPECT_EQ(select_prefetch(row.headers, row.known), row.expected) << row.label;
}

// Expected values are milliseconds since the epoch; the first three texts name the same instant,
// since 01:30 at +0130 and 19:00 on 31 Dec at -0500 are both midnight UTC on 1 Jan 2024. 29 Feb
// 2023 is refused because 2023 is no leap year, as is a missing zone.
TEST(PageTest, InternalDates) {
    const std::vector<std::pair<const char*, std::optional<std::int64_t>>> rows = {
        {"01-Jan-2024 00:00:00 +0000", 1704067200000},
        {" 1-Jan-2024 01:30:00 +0130", 1704067200000},
        {"31-Dec-2023 19:00:00 -0500", 1704067200000},
        {"29-Feb-2023 00:00:00 +0000", std::nullopt},
        {"01-Foo-2024 00:00:00 +0000", std::nullopt},
        {"01-Jan-2024 00:00:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : rows) EXPECT_EQ(parse_internal_date(text), expected) << text;
}

}  // namespace
}  // namespace quibel::imap
