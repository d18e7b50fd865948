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
};

Result<SyncOutcome> imap_refresh(const Account& account, std::string_view requested_folder,
                                 std::uint32_t limit,
                                 const std::map<std::string, CachedFolderState>& cached);

Result<SyncOutcome> sync_folders_and_messages(const Account& account, std::string_view password,
                                              std::string_view requested_folder, std::uint32_t limit,
                                              const std::map<std::string, CachedFolderState>& cached,
                                              const ClientOptions& options = {});

// The listed folder a request means: the exact path first, then one that
// differs only in ASCII case, then the inbox, the first non-custom, the first.
std::size_t choose_target_folder(const std::vector<Folder>& folders, std::string_view requested_folder);

// The folders, of those cached, whose UIDs the job may need: the one the
// request chooses among them, any that match it ignoring ASCII case, and the
// inbox (the server's listing may differ from the cached one).
std::vector<std::size_t> target_candidates(const std::vector<Folder>& cached_folders,
                                           std::string_view requested_folder);

}  // namespace quibel::imap
