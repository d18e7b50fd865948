#include "store/cache_db.h"

namespace quibel {

// The last two indexes serve the listing and the body checks without reading
// the table's rows, whose pages are mostly the stored bodies. Older caches
// gain them at their next start; a program without them reads the file as before.
// One program holds a data folder, so the cache is held by its one connection:
// exclusive locking set before the first read keeps the WAL index in the
// process's memory, with no shared -shm mapping that a full disk turns into SIGBUS.
const char* const kCacheSchema = R"sql(
PRAGMA locking_mode = EXCLUSIVE;
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA foreign_keys = ON;
PRAGMA mmap_size = 268435456;
CREATE TABLE IF NOT EXISTS folders (
  account_id TEXT NOT NULL,
  path TEXT NOT NULL,
  name TEXT NOT NULL,
  kind TEXT NOT NULL,
  delimiter TEXT,
  unread INTEGER NOT NULL DEFAULT 0,
  total INTEGER NOT NULL DEFAULT 0,
  uid_validity INTEGER,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (account_id, path)
);
CREATE TABLE IF NOT EXISTS messages (
  account_id TEXT NOT NULL,
  folder TEXT NOT NULL,
  uid INTEGER NOT NULL,
  subject TEXT NOT NULL DEFAULT '',
  from_name TEXT NOT NULL DEFAULT '',
  from_email TEXT NOT NULL DEFAULT '',
  to_json TEXT NOT NULL DEFAULT '[]',
  preview TEXT NOT NULL DEFAULT '',
  message_id TEXT,
  date INTEGER NOT NULL DEFAULT 0,
  internal_date INTEGER NOT NULL DEFAULT 0,
  size INTEGER NOT NULL DEFAULT 0,
  is_read INTEGER NOT NULL DEFAULT 0,
  is_starred INTEGER NOT NULL DEFAULT 0,
  has_attachments INTEGER NOT NULL DEFAULT 0,
  raw BLOB,
  PRIMARY KEY (account_id, folder, uid)
);
CREATE INDEX IF NOT EXISTS idx_messages_folder_date ON messages (account_id, folder, date DESC);
CREATE INDEX IF NOT EXISTS idx_messages_starred ON messages (account_id, is_starred, date DESC);
CREATE INDEX IF NOT EXISTS idx_messages_list ON messages (account_id, folder, date DESC, uid DESC,
  subject, from_name, from_email, to_json, preview, internal_date, size, is_read, is_starred,
  has_attachments, message_id);
CREATE INDEX IF NOT EXISTS idx_messages_bodies ON messages (account_id, folder, uid) WHERE raw IS NOT NULL;
)sql";

CacheDb& CacheDb::operator=(CacheDb&& other) noexcept {
    if (this != &other) {
        if (handle_) sqlite3_close_v2(handle_);
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

CacheDb::~CacheDb() {
    if (handle_) sqlite3_close_v2(handle_);
}

Result<CacheDb> open_cache_database(const std::string& path) {
    sqlite3* handle = nullptr;
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    // sqlite3_open_v2 hands back a handle even on failure; it must be closed.
    CacheDb db(handle);
    if (rc != SQLITE_OK) {
        std::string reason = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        return ErrorText("Could not open the local mail cache: " + reason);
    }
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, 5000);

    char* message = nullptr;
    rc = sqlite3_exec(handle, kCacheSchema, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string reason = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        return ErrorText("Could not prepare the local mail cache: " + reason);
    }
    return db;
}

}  // namespace quibel
