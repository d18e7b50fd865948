// refresh: one account's folder list and one folder's newest page from the
// server into the cache, the special folders and last selection into the
// settings, and an answer read back from the cache. The folder's cached rows
// follow the server: those it no longer has go. Given the lowest UID the page
// lists, the job checks the page's rows too, and the answer carries what the
// page needs to drop and reflag them; deep rows never enter the cache. No
// lock is held while the server is asked; all writes of one refresh run under
// one hold of the cache lock.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "commands/support/frame.h"
#include "imap_service/refresh.h"
#include "store/cache_folders.h"
#include "store/cache_messages.h"
#include "store/cache_statement.h"

namespace quibel::commands {

struct RefreshPayload {
    std::string account_id;
    std::optional<std::string> folder;   // null or missing: "INBOX"
    std::optional<std::uint32_t> limit;  // null or missing: 100
    // The lowest UID of the rows the page lists of this folder: those rows are
    // checked on the same session, and the answer says which remain and how
    // they are flagged. Null or missing: no check, and no "loaded" in the answer.
    std::optional<std::uint32_t> lowest_loaded_uid;
};

}  // namespace quibel::commands

template <>
struct quibel::json::RecordFields<quibel::commands::RefreshPayload> {
    static constexpr std::string_view name = "RefreshPayload";
    static constexpr auto fields = std::tuple{
        field("accountId", &quibel::commands::RefreshPayload::account_id),
        field("folder", &quibel::commands::RefreshPayload::folder),
        field("limit", &quibel::commands::RefreshPayload::limit),
        field("lowestLoadedUid", &quibel::commands::RefreshPayload::lowest_loaded_uid),
    };
};

namespace quibel::commands {

namespace {

constexpr std::uint32_t kDefaultRefreshPage = 100;

std::int64_t now_millis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Every folder's UIDVALIDITY, but UIDs only of the folders the job may pick:
// a refresh must cost the same however much mail other folders hold.
Result<std::map<std::string, imap::CachedFolderState>> cached_folder_states(
    sqlite3* db, const std::string& account_id, std::string_view requested) {
    auto rows = cache_list_folders(db, account_id);
    if (!rows) return rows.take_error();
    std::map<std::string, imap::CachedFolderState> states;
    for (const auto& row : *rows) states[row.path].uid_validity = row.uid_validity;
    for (std::size_t index : imap::target_candidates(*rows, requested)) {
        auto uids = cache_folder_uids(db, account_id, (*rows)[index].path);
        if (!uids) return uids.take_error();
        auto& state = states[(*rows)[index].path];
        state.cached_uids = std::move(uids->all);
        state.cached_bodies = std::move(uids->with_body);
    }
    return states;
}

Result<void> clear_folder_messages(sqlite3* db, std::string_view account_id,
                                   std::string_view folder) {
    auto clear = cache_sql::Statement::prepare(
        db, "DELETE FROM messages WHERE account_id = ?1 AND folder = ?2");
    if (!clear) return clear.take_error();
    clear->bind_text(1, account_id);
    clear->bind_text(2, folder);
    return clear->run();
}

// The job counts only some folders and knows only the target's UIDVALIDITY;
// the cache supplies the rest. Paths match exactly, as the job matched them,
// so "Work" and "work" on one server stay two folders.
std::vector<Folder> merge_folder_rows(const std::vector<Folder>& previous,
                                      std::vector<Folder> listed, const std::string& target) {
    std::unordered_map<std::string_view, const Folder*> by_path;
    by_path.reserve(previous.size());
    for (const auto& row : previous) by_path.emplace(row.path, &row);  // the first row of a path counts
    for (auto& folder : listed) {
        if (folder.path == target) continue;
        auto found = by_path.find(folder.path);
        if (found == by_path.end()) continue;
        const Folder& row = *found->second;
        if (!folder.uid_validity) folder.uid_validity = row.uid_validity;
        if (folder.kind == "custom") {
            folder.unread = row.unread;
            folder.total = row.total;
        }
    }
    return listed;
}

// The page minus what this program removed from the cache while the job ran
// (a move or delete that overlapped it): the server had those messages when
// the job looked, but no longer does, and the job's copy must not bring them back.
Result<std::vector<FetchedMessage>> page_to_store(sqlite3* db, const std::string& account_id,
                                                  const imap::SyncOutcome& outcome,
                                                  const std::set<std::uint32_t>& cached_before) {
    if (cached_before.empty()) return outcome.messages;
    auto now = cache_folder_uids(db, account_id, outcome.folder);
    if (!now) return now.take_error();
    std::vector<FetchedMessage> page;
    page.reserve(outcome.messages.size());
    for (const auto& message : outcome.messages) {
        const std::uint32_t uid = message.summary.uid;
        if (cached_before.count(uid) && !now->all.count(uid)) continue;
        page.push_back(message);
    }
    return page;
}

// Cached rows of the target that the check found, other than the page's own
// (whose header answer is as new), take the flags the server has. Rows the
// check did not find are the page's `vanished` already, or were never cached.
Result<void> follow_checked_flags(sqlite3* db, const std::string& account_id,
                                  const imap::SyncOutcome& outcome,
                                  const std::set<std::uint32_t>& cached_before) {
    if (!outcome.loaded || cached_before.empty()) return {};
    const imap::LoadedCheck& check = *outcome.loaded;
    std::set<std::uint32_t> paged;
    for (const auto& message : outcome.messages) paged.insert(message.summary.uid);
    const auto has = [](const std::vector<std::uint32_t>& sorted, std::uint32_t uid) {
        return std::binary_search(sorted.begin(), sorted.end(), uid);
    };
    std::vector<std::pair<std::uint32_t, MessageFlags>> flags;
    for (auto uid = cached_before.lower_bound(check.from); uid != cached_before.end(); ++uid) {
        if (paged.count(*uid) || !has(check.present, *uid)) continue;
        flags.emplace_back(*uid, MessageFlags{.is_read = !has(check.unread, *uid),
                                              .is_starred = has(check.starred, *uid)});
    }
    return cache_follow_flags(db, account_id, outcome.folder, flags);
}

// "[[3,5],[9,9]]": ascending UIDs as runs, so a long list of rows stays a short answer.
Value uid_runs(const std::vector<std::uint32_t>& uids) {
    Value runs = Value::array();
    for (std::size_t at = 0; at < uids.size();) {
        std::size_t end = at;
        while (end + 1 < uids.size() && uids[end + 1] == uids[end] + 1) ++end;
        runs.push_back(Value::array({uids[at], uids[end]}));
        at = end + 1;
    }
    return runs;
}

Value loaded_check_json(const imap::LoadedCheck& check) {
    Value loaded = Value::object();
    loaded["from"] = check.from;
    loaded["present"] = uid_runs(check.present);
    loaded["unread"] = uid_runs(check.unread);
    loaded["starred"] = uid_runs(check.starred);
    return loaded;
}

// `cached_before`: the target's cached UIDs as the job was given them.
Result<void> write_sync_to_cache(sqlite3* db, const std::string& account_id,
                                 const imap::SyncOutcome& outcome,
                                 const std::set<std::uint32_t>& cached_before) {
    const std::string& target = outcome.folder;
    auto previous = cache_list_folders(db, account_id);
    // The reset stands on its own: a later failure must not bring back
    // messages of the old UIDVALIDITY.
    if (outcome.cache_reset) {
        if (auto cleared = clear_folder_messages(db, account_id, target); !cleared) return cleared;
    }
    const auto merged = merge_folder_rows(previous ? *previous : std::vector<Folder>{},
                                          outcome.folders, target);
    std::uint32_t unread = 0;
    std::uint32_t total = 0;
    for (const auto& folder : merged) {
        if (folder.path == target) {
            unread = folder.unread;
            total = folder.total;
            break;
        }
    }
    if (auto replaced = replace_folder_rows(db, account_id, merged, now_millis()); !replaced)
        return replaced;
    auto page = page_to_store(db, account_id, outcome,
                              outcome.cache_reset ? std::set<std::uint32_t>{} : cached_before);
    if (!page) return page.take_error();
    // Moved or expunged by another client: gone from the server for good,
    // since a UID is never given again under the same UIDVALIDITY.
    if (auto forgotten = cache_forget_messages(db, account_id, target, outcome.vanished); !forgotten)
        return forgotten;
    if (auto stored = cache_store_messages(db, account_id, target, *page); !stored) return stored;
    if (auto followed = follow_checked_flags(db, account_id, outcome, cached_before); !followed)
        return followed;
    return cache_update_folder_counts(db, account_id, target, unread, total, outcome.uid_validity);
}

Result<Account> apply_sync_to_settings(AppState& state, const std::string& account_id,
                                       const Account& synced, const std::string& target) {
    return change_settings(state, [&](AppConfig& copy) -> Result<Account> {
        auto index = find_account_index(copy.accounts, account_id);
        if (!index) return ErrorText("That account no longer exists.");
        Account& account = copy.accounts[*index];
        account.sent_folder = synced.sent_folder;
        account.drafts_folder = synced.drafts_folder;
        account.archive_folder = synced.archive_folder;
        account.trash_folder = synced.trash_folder;
        copy.settings.last_account_id = account_id;
        copy.settings.last_folder = target;
        return account;
    });
}

Task<Result<Value>> refresh(AppState& state, RefreshPayload payload) {
    const std::string requested = payload.folder.value_or("INBOX");
    const std::uint32_t limit = payload.limit.value_or(kDefaultRefreshPage);
    auto account = find_account(state, payload.account_id);
    if (!account) co_return account.take_error();

    auto cached = [&]() -> Result<std::map<std::string, imap::CachedFolderState>> {
        auto db = state.lock_db();
        if (!db) return db.take_error();
        return cached_folder_states((*db)->get(), payload.account_id, requested);
    }();
    if (!cached) co_return cached.take_error();

    // The job reads the map from its own thread; this task keeps it for the write.
    auto pending = run_blocking([account = std::move(*account), requested, limit, &cached,
                                 check_from = payload.lowest_loaded_uid] {
        return imap::imap_refresh(account, requested, limit, *cached, check_from);
    });
    auto outcome = co_await pending;
    if (!outcome) co_return outcome.take_error();
    const std::int64_t synced_at = now_millis();
    const std::string& target = outcome->folder;

    auto written = [&]() -> Result<void> {
        auto db = state.lock_db();
        if (!db) return db.take_error();
        const auto entry = cached->find(target);
        return write_sync_to_cache((*db)->get(), payload.account_id, *outcome,
                                   entry == cached->end() ? std::set<std::uint32_t>{}
                                                          : entry->second.cached_uids);
    }();
    if (!written) co_return written.take_error();

    auto saved = apply_sync_to_settings(state, payload.account_id, outcome->account, target);
    if (!saved) co_return saved.take_error();

    struct ReadBack {
        std::vector<Folder> folders;
        std::vector<MessageSummary> messages;
    };
    auto read_back = [&]() -> Result<ReadBack> {
        auto db = state.lock_db();
        if (!db) return db.take_error();
        auto folders = cache_list_folders((*db)->get(), payload.account_id);
        if (!folders) return folders.take_error();
        auto messages = cache_list_messages((*db)->get(), payload.account_id, target);
        if (!messages) return messages.take_error();
        return ReadBack{std::move(*folders), std::move(*messages)};
    }();
    if (!read_back) co_return read_back.take_error();

    Value result = Value::object();
    result["account"] = *saved;
    result["folders"] = read_back->folders;
    result["messages"] = read_back->messages;
    result["folder"] = target;
    result["syncedAt"] = synced_at;
    result["cacheReset"] = outcome->cache_reset;
    if (outcome->loaded) result["loaded"] = loaded_check_json(*outcome->loaded);
    co_return result;
}

}  // namespace

Task<void> start_refresh(shell::Call call) {
    return run_command(std::move(call), "payload", refresh);
}

}  // namespace quibel::commands
