// The shape every cached read shares: one query under the cache lock, and the
// rows turned into the JSON answer only after the lock is released. Never
// writes and never waits for a server.
#pragma once

#include <sqlite3.h>

#include "commands/support/frame.h"

namespace quibel::commands {

// `query(sqlite3*)` returns Result<list of records>. A broken lock answers
// "The local mail cache is temporarily unavailable."; a query failure answers
// SQLite's own text.
template <class Query>
Result<Value> read_cached(AppState& state, Query&& query) {
    auto rows = [&]() -> decltype(query(static_cast<sqlite3*>(nullptr))) {
        auto db = state.lock_db();
        if (!db) return db.take_error();
        return query((*db)->get());
    }();
    if (!rows) return rows.take_error();
    return Value(*rows);
}

}  // namespace quibel::commands
