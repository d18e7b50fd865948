/*
 * Wraps SQLite's C interface in move-only owners. Statement prepares, binds, steps and finalizes
 * one statement; RowReader reads typed columns of its current row; Transaction opens a deferred
 * transaction and rolls it back at scope end unless committed. A failed bind is stored in the
 * Statement, not returned, and surfaces at the next step() or bound(), so a run of binds needs one
 * check; reset() clears it. Errors are SQLite's own message or a column type mismatch.
 */
#include "store/cache_statement.h"

#include <utility>

namespace quibel::cache_sql {

namespace {

// sqlite3_bind_text and _blob read a null pointer as SQL NULL; an empty text
// or an empty body must stay a value.
const char* never_null(const char* data) { return data != nullptr ? data : ""; }

}  // namespace

ErrorText last_error(sqlite3* db) { return ErrorText(sqlite3_errmsg(db)); }

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // The explicit size lets sql be a view without a terminator; the null tail pointer means text
    // after the first statement is ignored.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK) {
        // Finalizing a null statement is a no-op, so this covers both outcomes.
        sqlite3_finalize(stmt);
        return last_error(db);
    }
    return Statement(db, stmt);
}

// The source's handle is nulled so its destructor finalizes nothing.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      bind_error_(std::move(other.bind_error_)) {}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::note_bind(int rc) {
    // The first failure is the one worth reporting; later binds may overwrite
    // the connection's message.
    if (rc != SQLITE_OK && !bind_error_) bind_error_ = last_error(db_);
}

void Statement::bind_text(int index, std::string_view text) {
    // SQLITE_STATIC makes SQLite keep the pointer without copying, hence the lifetime rule on
    // bound text; an empty view may carry a null pointer, which never_null replaces.
    note_bind(sqlite3_bind_text64(stmt_, index, never_null(text.data()), text.size(),
                                  SQLITE_STATIC, SQLITE_UTF8));
}

void Statement::bind_optional_text(int index, const std::optional<std::string>& text) {
    if (text) {
        bind_text(index, std::string_view(*text));
    } else {
        bind_null(index);
    }
}

void Statement::bind_optional_blob(int index, const std::optional<std::string>& bytes) {
    if (bytes) {
        // A present but empty string binds a zero-length blob, not NULL.
        note_bind(sqlite3_bind_blob64(stmt_, index, never_null(bytes->data()), bytes->size(),
                                      SQLITE_STATIC));
    } else {
        bind_null(index);
    }
}

void Statement::bind_int(int index, std::int64_t value) {
    note_bind(sqlite3_bind_int64(stmt_, index, value));
}

void Statement::bind_optional_int(int index, const std::optional<std::uint32_t>& value) {
    if (value) {
        // Every uint32 value fits in int64, so 4294967295 binds as a positive integer.
        bind_int(index, static_cast<std::int64_t>(*value));
    } else {
        bind_null(index);
    }
}

void Statement::bind_null(int index) { note_bind(sqlite3_bind_null(stmt_, index)); }

Result<bool> Statement::step() {
    // A stored bind error stops the step before SQLite runs the statement.
    if (bind_error_) return *bind_error_;
    switch (sqlite3_step(stmt_)) {
        case SQLITE_ROW: return true;
        case SQLITE_DONE: return false;
        default: return last_error(db_);
    }
}

Result<void> Statement::bound() const {
    if (bind_error_) return *bind_error_;
    return {};
}

// Rows, if any, are stepped past and discarded until SQLITE_DONE or an error.
Result<void> Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) return row.take_error();
        if (!*row) return {};
    }
}

// The return codes are ignored; clearing bind_error_ lets the next set of binds start without an
// old failure.
void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    bind_error_.reset();
}

namespace {

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "an integer";
        case SQLITE_FLOAT: return "a real number";
        case SQLITE_TEXT: return "text";
        case SQLITE_BLOB: return "a blob";
        default: return "NULL";
    }
}

}  // namespace

// Compares storage classes with no conversion, so an integer stored as text fails; every mismatch
// returns false, but only the first message is kept.
bool RowReader::holds(int column, int type, const char* expected) {
    int actual = sqlite3_column_type(row_, column);
    if (actual == type) return true;
    if (!error_) {
        const char* name = sqlite3_column_name(row_, column);
        // For example: "Column 3 (uid) holds text where an integer was expected."
        error_ = ErrorText("Column " + std::to_string(column) + " (" + (name ? name : "?") +
                           ") holds " + type_name(actual) + " where " + expected +
                           " was expected.");
    }
    return false;
}

std::int64_t RowReader::integer(int column) {
    return holds(column, SQLITE_INTEGER, "an integer") ? sqlite3_column_int64(row_, column) : 0;
}

std::string_view RowReader::text_view(int column) {
    if (!holds(column, SQLITE_TEXT, "text")) return {};
    // The text first, then its size: the order SQLite documents for UTF-8.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(row_, column));
    // Read after the text call, the size is the UTF-8 byte count without the terminator.
    int size = sqlite3_column_bytes(row_, column);
    return data != nullptr ? std::string_view(data, static_cast<std::size_t>(size))
                           : std::string_view();
}

std::string RowReader::text(int column) { return std::string(text_view(column)); }

std::optional<std::int64_t> RowReader::optional_integer(int column) {
    // NULL is tested first so it gives none instead of recording a type error.
    if (sqlite3_column_type(row_, column) == SQLITE_NULL) return std::nullopt;
    return integer(column);
}

std::optional<std::string> RowReader::optional_text(int column) {
    if (sqlite3_column_type(row_, column) == SQLITE_NULL) return std::nullopt;
    return text(column);
}

std::optional<std::string> RowReader::optional_blob(int column) {
    if (sqlite3_column_type(row_, column) == SQLITE_NULL) return std::nullopt;
    // A mismatch yields an engaged empty string, so callers must check error() to tell it from an
    // empty body.
    if (!holds(column, SQLITE_BLOB, "a blob")) return std::string();
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(row_, column));
    // SQLite returns a null pointer for a zero-length blob; the empty literal with size 0 then
    // builds an empty string.
    return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(row_, column)));
}

Result<void> execute(sqlite3* db, const char* sql) {
    // The message is read from the connection, since the error-message argument is null.
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return last_error(db);
    return {};
}

Result<Transaction> Transaction::begin(sqlite3* db) {
    // DEFERRED takes no lock until the first read or write inside the transaction.
    if (auto begun = execute(db, "BEGIN DEFERRED"); !begun) return begun.take_error();
    return Transaction(db);
}

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
    // Some failures (a full disk, out of memory) end the transaction by
    // themselves; a second ROLLBACK would only fail.
    if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

Result<void> Transaction::commit() {
    if (auto committed = execute(db_, "COMMIT"); !committed) return committed.take_error();
    // Cleared only on success: after a failed COMMIT the destructor still rolls back if the
    // transaction is open.
    db_ = nullptr;
    return {};
}

}  // namespace quibel::cache_sql
