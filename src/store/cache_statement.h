// A thin owner of prepared statements and transactions for the cache
// operations. Every failure carries SQLite's own message and nothing else,
// because the page shows the cache's failures exactly as SQLite words them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "platform/base/result.h"

namespace quibel::cache_sql {

// SQLite's message for the last failure on this connection.
ErrorText last_error(sqlite3* db);

// One prepared statement; finalized when it goes out of scope. Parameters are
// numbered from 1. Bound text and bytes are not copied: they must outlive the
// statement's next step.
class Statement {
public:
    static Result<Statement> prepare(sqlite3* db, std::string_view sql);

    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    void bind_text(int index, std::string_view text);
    void bind_int(int index, std::int64_t value);
    void bind_null(int index);
    // These bind NULL when the value is absent.
    void bind_optional_text(int index, const std::optional<std::string>& text);
    void bind_optional_blob(int index, const std::optional<std::string>& bytes);
    void bind_optional_int(int index, const std::optional<std::uint32_t>& value);

    // True for a row, false when done. A failed bind is reported here, so a
    // batch of binds needs one check.
    Result<bool> step();
    // The first failed bind since the last reset, for callers that step the
    // raw statement themselves.
    Result<void> bound() const;
    // Steps a statement that yields no rows to its end.
    Result<void> run();
    // Makes the statement ready for another set of parameters.
    void reset();

    sqlite3_stmt* get() const { return stmt_; }

private:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    void note_bind(int rc);

    sqlite3* db_;
    sqlite3_stmt* stmt_;
    std::optional<ErrorText> bind_error_;
};

// Reads the columns of one result row by position, each of one declared type.
// A column of another type yields an empty value and marks the row as
// failed; the first such failure is kept for error().
class RowReader {
public:
    explicit RowReader(sqlite3_stmt* row) : row_(row) {}

    std::int64_t integer(int column);
    std::string text(int column);
    // Valid until the row is stepped past; spares a copy of text read once.
    std::string_view text_view(int column);
    std::optional<std::int64_t> optional_integer(int column);  // NULL gives none
    std::optional<std::string> optional_text(int column);      // NULL gives none
    std::optional<std::string> optional_blob(int column);      // NULL gives none

    const std::optional<ErrorText>& error() const { return error_; }

private:
    bool holds(int column, int type, const char* expected);

    sqlite3_stmt* row_;
    std::optional<ErrorText> error_;
};

// Runs statements that take no parameters and yield no rows.
Result<void> execute(sqlite3* db, const char* sql);

// "BEGIN DEFERRED" now; "ROLLBACK" at scope end unless commit() succeeded.
// Declare it before the statements of the transaction, so they are finalized
// before the rollback runs.
class Transaction {
public:
    static Result<Transaction> begin(sqlite3* db);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction();

    Result<void> commit();

private:
    explicit Transaction(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

}  // namespace quibel::cache_sql
