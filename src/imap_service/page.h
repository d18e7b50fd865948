// One page of a selected folder: the newest messages (or those below a UID)
// as header summaries, with a bounded prefetch of whole messages the cache
// lacks. Three commands per newest page, four per older one, and memory that
// does not grow with the folder; never sets \Seen (BODY.PEEK only).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "imap_service/client/imap_client.h"
#include "platform/base/result.h"
#include "store/records.h"

namespace quibel::imap {

inline constexpr std::uint32_t smallest_page = 10;
inline constexpr std::uint32_t largest_page = 100;
inline constexpr std::size_t most_prefetched = 45;
inline constexpr std::uint64_t largest_prefetched_message = 2'500'000;
inline constexpr std::uint64_t prefetch_budget = 25'165'824;
inline constexpr std::uint64_t least_prefetch_cost = 1024;

struct FolderPage {
    std::vector<FetchedMessage> messages;  // newest first; equal dates by UID, larger first
    std::vector<std::uint32_t> vanished;   // of the `still_cached` asked about, those the server lacks
};

// The newest page of the folder `selected` describes (its SELECT answer), or
// with `before_uid` the page just below that UID. `still_cached` (newest page
// only) are UIDs the cache holds for the folder: the same search tells which
// of them the server still has.
Result<FolderPage> fetch_folder_page(Client& session, std::string_view folder,
                                     const SelectedFolder& selected, std::uint32_t limit,
                                     std::optional<std::uint32_t> before_uid,
                                     const std::set<std::uint32_t>& known_bodies,
                                     const std::set<std::uint32_t>& still_cached = {});

// The UIDs of a page, ascending, found with one UID SEARCH that answers at most
// a page whatever the folder's size (older pages: one small UID FETCH first, and
// when that UID is gone, a few one-UID searches to find its place).
struct PageUids {
    std::vector<std::uint32_t> page;
    std::vector<std::uint32_t> vanished;
};
Result<PageUids> newest_page_uids(Client& session, std::uint32_t exists, std::size_t page_size,
                                  const std::set<std::uint32_t>& still_cached);
// `exists`: the folder's message count, for finding the place of a `before_uid` the server lacks.
Result<std::vector<std::uint32_t>> older_page_uids(Client& session, std::uint32_t before_uid, std::uint32_t exists,
                                                   std::size_t page_size);

// The UIDs whose whole message to prefetch, newest first, within the limits above.
std::vector<std::uint32_t> select_prefetch(const std::vector<MessageSummary>& headers,
                                           const std::set<std::uint32_t>& known_bodies);

// INTERNALDATE "17-Jul-1996 02:44:25 -0700" in ms since the epoch; none when unreadable.
std::optional<std::int64_t> parse_internal_date(std::string_view text);

// The summary of one header FETCH answer (no preview, no attachment flag).
MessageSummary header_summary(const FetchRecord& answer, std::string_view folder,
                              const std::set<std::uint32_t>& known_bodies);

// The summary rebuilt from a prefetched whole message, keeping what the
// header answer knew (UID, folder, INTERNALDATE, size, read and starred).
MessageSummary summarize_fetched(std::string_view raw, const MessageSummary& header);

}  // namespace quibel::imap
