/*
 * Checks open_cache_database: the schema and journal settings of a new file, that rows survive
 * closing and reopening, and that each failure's text names the step that failed, opening or
 * preparing. column_texts runs a query and returns its first column as strings.
 */
#include "store/cache_db.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quibel {
namespace {

class CacheDbTest : public ::testing::Test {
protected:
    std::string db_path() const { return (folder_ / "mail.db").string(); }

    test_support::TempFolder folder_;
};

// Collects column 0 of every row, with NULL as "". If prepare fails, the EXPECT records it;
// stepping the null statement then returns no row, and finalizing null does nothing.
std::vector<std::string> column_texts(sqlite3* db, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        auto text = sqlite3_column_text(statement, 0);
        rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    sqlite3_finalize(statement);
    return rows;
}

TEST_F(CacheDbTest, FreshCacheHasBothTablesIndexesAndWal) {
    auto db = open_cache_database(db_path());
    ASSERT_TRUE(db.ok()) << db.error().text;
    EXPECT_EQ(column_texts(db->get(), "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    // synchronous NORMAL is 1
    EXPECT_EQ(column_texts(db->get(), "PRAGMA synchronous"), std::vector<std::string>{"1"});
    // System objects named sqlite_% are excluded, and the rest must be exactly these two tables
    // and four indexes, sorted by name.
    EXPECT_EQ(column_texts(db->get(),
                           "SELECT name FROM sqlite_master WHERE type IN ('table','index') "
                           "AND name NOT LIKE 'sqlite_%' ORDER BY name"),
              (std::vector<std::string>{"folders", "idx_messages_bodies", "idx_messages_folder_date",
                                        "idx_messages_list", "idx_messages_starred", "messages"}));
    EXPECT_EQ(column_texts(db->get(), "SELECT name FROM pragma_table_info('folders')"),
              (std::vector<std::string>{"account_id", "path", "name", "kind", "delimiter",
                                        "unread", "total", "uid_validity", "updated_at"}));
    // Only the number of message columns is fixed here, not their names.
    EXPECT_EQ(column_texts(db->get(), "SELECT name FROM pragma_table_info('messages')").size(),
              16u);
}

TEST_F(CacheDbTest, ReopeningKeepsRows) {
    {
        auto db = open_cache_database(db_path());
        ASSERT_TRUE(db.ok());
        ASSERT_EQ(sqlite3_exec(db->get(),
                               "INSERT INTO folders (account_id, path, name, kind, updated_at) "
                               "VALUES ('a', 'INBOX', 'Inbox', 'inbox', 1)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    auto again = open_cache_database(db_path());
    ASSERT_TRUE(again.ok()) << again.error().text;
    EXPECT_EQ(column_texts(again->get(), "SELECT path FROM folders"),
              std::vector<std::string>{"INBOX"});
}

TEST_F(CacheDbTest, FailuresCarryTheirStepSentence) {
    // A missing directory fails at the open step, while a text file opens and then fails when the
    // cache is prepared. The two texts therefore differ in their first words.
    auto missing_folder = open_cache_database((folder_ / "absent" / "mail.db").string());
    ASSERT_FALSE(missing_folder.ok());
    EXPECT_EQ(missing_folder.error().text,
              "Could not open the local mail cache: unable to open database file");

    test_support::write_file(db_path(), "this is not a database, only some text long enough to look "
                                "like a header page of a file that sqlite would reject");
    auto not_a_db = open_cache_database(db_path());
    ASSERT_FALSE(not_a_db.ok());
    EXPECT_EQ(not_a_db.error().text,
              "Could not prepare the local mail cache: file is not a database");
}

}  // namespace
}  // namespace quibel
