#include "store/cache_refresh.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/cache_folders.h"
#include "store/cache_messages.h"

namespace quibel {

namespace {

// The job counts only some folders and knows only the target's UIDVALIDITY;
// the cache supplies the rest. Paths match exactly, as the job matched them,
// so "Work" and "work" on one server stay two folders.
std::vector<Folder> merge_folder_rows(const std::vector<Folder>& previous,
                                      std::span<const Folder> listed_folders,
                                      std::string_view target) {
    std::vector<Folder> listed(listed_folders.begin(), listed_folders.end());
    std::unordered_map<std::string_view, const Folder*> by_path;
    by_path.reserve(previous.size());
    for (const auto& row : previous) by_path.emplace(row.path, &row);  // the first row of a path counts
    for (auto& folder : listed) {
        if (folder.path == target) continue;
        auto found = by_path.find(folder.path);
        if (found == by_path.end()) continue;
        const Folder& row = *found->second;
        if (!folder.uid_validity) folder.uid_validity = row.uid_validity;
        if (folder.kind == FolderKind::custom) {
            folder.unread = row.unread;
            folder.total = row.total;
        }
    }
    return listed;
}

// The page minus what this program removed from the cache while the job ran
// (a move or delete that overlapped it): the server had those messages when
// the job looked, but no longer does, and the job's copy must not bring them back.
Result<std::vector<FetchedMessage>> page_to_store(sqlite3* db, std::string_view account_id,
                                                  const RefreshPage& page,
                                                  const std::set<std::uint32_t>& cached_before) {
    if (cached_before.empty())
        return std::vector<FetchedMessage>(page.messages.begin(), page.messages.end());
    auto now = cache_folder_uids(db, account_id, page.folder);
    if (!now) return now.take_error();
    std::vector<FetchedMessage> kept;
    kept.reserve(page.messages.size());
    for (const auto& message : page.messages) {
        const std::uint32_t uid = message.summary.uid;
        if (cached_before.count(uid) && !now->all.count(uid)) continue;
        kept.push_back(message);
    }
    return kept;
}

// Cached rows of the target that the check found, other than the page's own
// (whose header answer is as new), take the flags the server has. Rows the
// check did not find are the page's `vanished` already, or were never cached.
Result<void> follow_checked_flags(sqlite3* db, std::string_view account_id,
                                  const RefreshPage& page,
                                  const std::set<std::uint32_t>& cached_before) {
    if (!page.checked || cached_before.empty()) return {};
    const CheckedRows& check = *page.checked;
    std::set<std::uint32_t> paged;
    for (const auto& message : page.messages) paged.insert(message.summary.uid);
    const auto has = [](std::span<const std::uint32_t> sorted, std::uint32_t uid) {
        return std::binary_search(sorted.begin(), sorted.end(), uid);
    };
    std::vector<std::pair<std::uint32_t, MessageFlags>> flags;
    for (auto uid = cached_before.lower_bound(check.from); uid != cached_before.end(); ++uid) {
        if (paged.count(*uid) || !has(check.present, *uid)) continue;
        flags.emplace_back(*uid, MessageFlags{.is_read = !has(check.unread, *uid),
                                              .is_starred = has(check.starred, *uid)});
    }
    return cache_follow_flags(db, account_id, page.folder, flags);
}

}  // namespace

Result<void> cache_merge_refresh(sqlite3* db, std::string_view account_id, const RefreshPage& page,
                                 const std::set<std::uint32_t>& cached_before,
                                 std::int64_t updated_at_ms) {
    const std::string_view target = page.folder;
    auto previous = cache_list_folders(db, account_id);
    // The reset stands on its own: a later failure must not bring back
    // messages of the old UIDVALIDITY.
    if (page.cache_reset) {
        if (auto cleared = cache_clear_folder(db, account_id, target); !cleared) return cleared;
    }
    const auto merged =
        merge_folder_rows(previous ? *previous : std::vector<Folder>{}, page.folders, target);
    std::uint32_t unread = 0;
    std::uint32_t total = 0;
    for (const auto& folder : merged) {
        if (folder.path == target) {
            unread = folder.unread;
            total = folder.total;
            break;
        }
    }
    if (auto replaced = replace_folder_rows(db, account_id, merged, updated_at_ms); !replaced)
        return replaced;
    auto kept = page_to_store(db, account_id, page,
                              page.cache_reset ? std::set<std::uint32_t>{} : cached_before);
    if (!kept) return kept.take_error();
    // Moved or expunged by another client: gone from the server for good,
    // since a UID is never given again under the same UIDVALIDITY.
    const std::vector<std::uint32_t> vanished(page.vanished.begin(), page.vanished.end());
    if (auto forgotten = cache_forget_messages(db, account_id, target, vanished); !forgotten)
        return forgotten;
    if (auto stored = cache_store_messages(db, account_id, target, *kept); !stored) return stored;
    if (auto followed = follow_checked_flags(db, account_id, page, cached_before); !followed)
        return followed;
    return cache_update_folder_counts(db, account_id, target, unread, total, page.uid_validity);
}

}  // namespace quibel
