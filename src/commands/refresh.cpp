// refresh: one account's folder list and one folder's newest page from the
// server into the cache, the special folders and last selection into the
// settings, and an answer read back from the cache. The folder's cached rows
// follow the server: those it no longer has go. Given the lowest UID the page
// lists, the job checks the page's rows too, and the answer carries what the
// page needs to drop and reflag them; deep rows never enter the cache. No
// lock is held while the server is asked; all writes of one refresh run under
// one hold of the cache lock.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "commands/support/frame.h"
#include "imap_service/refresh.h"
#include "store/cache_folders.h"
#include "store/cache_messages.h"
#include "store/cache_refresh.h"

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

// Views of the outcome for the cache's merge; the outcome must outlive them.
RefreshPage page_of(const imap::SyncOutcome& outcome) {
    RefreshPage page{.folders = outcome.folders,
                     .folder = outcome.folder,
                     .messages = outcome.messages,
                     .uid_validity = outcome.uid_validity,
                     .cache_reset = outcome.cache_reset,
                     .vanished = outcome.vanished,
                     .checked = std::nullopt};
    if (outcome.loaded)
        page.checked = CheckedRows{.from = outcome.loaded->from,
                                   .present = outcome.loaded->present,
                                   .unread = outcome.loaded->unread,
                                   .starred = outcome.loaded->starred};
    return page;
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
        return cache_merge_refresh((*db)->get(), payload.account_id, page_of(*outcome),
                                   entry == cached->end() ? std::set<std::uint32_t>{}
                                                          : entry->second.cached_uids,
                                   now_millis());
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
