// The refresh job: in one session, the folder list with its kinds and special
// folders, counts of up to nine non-custom folders, the selected folder's
// UIDVALIDITY check and its newest page. It touches neither cache nor settings.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "imap_service/client/imap_client.h"
#include "store/settings.h"
#include "platform/base/result.h"
#include "store/records.h"

namespace quibel::imap {

inline constexpr std::size_t most_counted_folders = 9;

// What the cache knows of one folder of the account. The UID sets are read
// only for the folders that may become the target (target_candidates).
struct CachedFolderState {
    std::optional<std::uint32_t> uid_validity;
    std::set<std::uint32_t> cached_uids;    // every cached message of the folder
    std::set<std::uint32_t> cached_bodies;  // those whose raw message is cached
};

// What the selected folder holds from UID `from` up, checked for rows listed
// earlier: which UIDs it still has, and of those the unread and the starred
// ones. All three ascending.
struct LoadedCheck {
    std::uint32_t from = 0;
    std::vector<std::uint32_t> present;
    std::vector<std::uint32_t> unread;
    std::vector<std::uint32_t> starred;
};

// The most UIDs one answer line of the check holds (some 720 KB of digits).
inline constexpr std::uint32_t check_window = 65'536;

// Three UID SEARCH commands per window of `window` messages, from the newest
// down: so three for any list of up to `window` rows, and no answer line
// longer than a window's UIDs. `exists`: the folder's EXISTS, which only
// places the windows: they go on down to sequence number 1 or to a message
// below `from`, so expunges since the SELECT cost no UID that remains.
Result<LoadedCheck> check_loaded_uids(Client& session, std::uint32_t from, std::uint32_t exists,
                                      std::uint32_t window = check_window);

struct SyncOutcome {
    Account account;                      // special folders set from this listing
    std::vector<Folder> folders;             // every usable folder, sorted, with counts
    std::string folder;                      // the selected folder's path as listed
    std::vector<FetchedMessage> messages;    // its page, newest first
    std::optional<std::uint32_t> uid_validity;
    bool cache_reset = false;                // cached messages belong to an older UIDVALIDITY
    // Of the cached UIDs handed in under exactly this path, those the server
    // no longer has (moved or expunged elsewhere): the command drops them.
    std::vector<std::uint32_t> vanished;
    // With a `check_from`: the check of the rows listed earlier, none when the
    // cache was reset, the target is not the requested path or the check failed.
    std::optional<LoadedCheck> loaded;
};

// `check_from`: the lowest UID of the rows the caller lists of the requested
// folder; the same session then checks them (check_loaded_uids).
Result<SyncOutcome> imap_refresh(const Account& account, std::string_view requested_folder,
                                 std::uint32_t limit,
                                 const std::map<std::string, CachedFolderState>& cached,
                                 std::optional<std::uint32_t> check_from = std::nullopt);

Result<SyncOutcome> sync_folders_and_messages(const Account& account, std::string_view password,
                                              std::string_view requested_folder, std::uint32_t limit,
                                              const std::map<std::string, CachedFolderState>& cached,
                                              const ClientOptions& options = {},
                                              std::optional<std::uint32_t> check_from = std::nullopt);

// The listed folder a request means: the exact path first, then one that
// differs only in ASCII case, then the inbox, the first non-custom, the first.
std::size_t choose_target_folder(const std::vector<Folder>& folders, std::string_view requested_folder);

// The folders, of those cached, whose UIDs the job may need: the one the
// request chooses among them, any that match it ignoring ASCII case, and the
// inbox (the server's listing may differ from the cached one).
std::vector<std::size_t> target_candidates(const std::vector<Folder>& cached_folders,
                                           std::string_view requested_folder);

}  // namespace quibel::imap
