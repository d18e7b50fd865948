// The one SQLite connection to the mail cache: opened with the settings the
// cache relies on and its schema created. Holds no lock of its own; AppState's
// cache lock serialises every use.
#pragma once

#include <sqlite3.h>

#include <string>

#include "platform/base/result.h"

namespace quibel {

// Owns an open sqlite3 connection and closes it when dropped. Move-only.
class CacheDb {
public:
    CacheDb() = default;
    explicit CacheDb(sqlite3* handle) : handle_(handle) {}
    CacheDb(CacheDb&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    CacheDb& operator=(CacheDb&& other) noexcept;
    CacheDb(const CacheDb&) = delete;
    CacheDb& operator=(const CacheDb&) = delete;
    ~CacheDb();

    sqlite3* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    sqlite3* handle_ = nullptr;
};

// Opens (creating when missing) the cache at `path` read-write, URI names
// accepted, no per-connection mutex, extended result codes, a 5000 ms busy
// timeout, then runs the schema batch. Failures:
// "Could not open the local mail cache: {}" and
// "Could not prepare the local mail cache: {}" (the connection is closed).
// ":memory:" gives a private in-memory cache, handy in tests.
Result<CacheDb> open_cache_database(const std::string& path);

// The idempotent schema batch (exclusive locking, WAL, synchronous NORMAL,
// both tables and both indexes), run on every open. The connection keeps the
// file locked until it closes: a second connection gets SQLITE_BUSY.
extern const char* const kCacheSchema;

}  // namespace quibel
