// A real "mail.db" in a temporary folder, opened the way the program opens
// it, with small helpers to make and inspect rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "store/cache_db.h"
#include "store/records.h"
#include "support/temp_folder.h"

namespace quibel::testing {

class CacheFixture : public ::testing::Test {
protected:
    void SetUp() override { open_cache(); }

    // The cache's connection holds mail.db alone, so a test that opens a
    // connection of its own closes this one first and opens it again after.
    void open_cache() {
        auto opened = open_cache_database(path());
        ASSERT_TRUE(opened.ok()) << opened.error().text;
        cache_ = std::move(*opened);
    }
    void close_cache() { cache_ = CacheDb{}; }

    sqlite3* db() const { return cache_.get(); }
    std::string path() const { return (folder_ / "mail.db").string(); }

    void exec(const std::string& sql) {
        char* message = nullptr;
        int rc = sqlite3_exec(db(), sql.c_str(), nullptr, nullptr, &message);
        ASSERT_EQ(rc, SQLITE_OK) << (message ? message : "") << " in " << sql;
    }

    // The first column of the first row, or none when there is no row.
    std::optional<std::int64_t> query_int(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db());
        std::optional<std::int64_t> value;
        if (sqlite3_step(statement) == SQLITE_ROW) value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }

    std::int64_t count(const std::string& where) {
        return query_int("SELECT count(*) FROM messages WHERE " + where).value_or(-1);
    }

    // Declared first, so the folder goes after the connection has closed.
    test_support::TempFolder folder_;
    CacheDb cache_;
};

// A message with every field set to something that tells it apart.
inline FetchedMessage message(std::uint32_t uid, std::int64_t date,
                              std::optional<std::string> raw = std::nullopt) {
    FetchedMessage fetched;
    MessageSummary& s = fetched.summary;
    s.uid = uid;
    s.folder = "INBOX";
    s.subject = "Subject " + std::to_string(uid);
    s.from_name = "Ana Lima";
    s.from_email = "ana@example.org";
    s.to = {Contact{"", "bo@example.org"}, Contact{"Cy \"C\" Dee", "cy@example.org"}};
    s.preview = "Preview " + std::to_string(uid);
    s.date = date;
    s.internal_date = date + 1;
    s.size = 1000 + uid;
    s.message_id = "id" + std::to_string(uid) + "@example.org";
    s.has_body = raw.has_value();
    fetched.raw = std::move(raw);
    return fetched;
}

}  // namespace quibel::testing
