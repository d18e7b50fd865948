// The check of rows a caller listed earlier, on the refresh's own session:
// which of them the folder still has and how they are flagged, with plain
// IMAP4rev1 searches that answer UIDs only. Sequence numbers run in UID order,
// so a window of sequence numbers bounds what one answer holds; the UID bound
// keeps each window below the one before, even when messages go meanwhile.
#include <algorithm>
#include <string>

#include "imap_service/refresh.h"
#include "imap_service/session.h"

namespace quibel::imap {
namespace {

std::vector<std::uint32_t> sorted_within(std::vector<std::uint32_t> uids, std::uint32_t low,
                                         std::uint32_t high) {
    // "n:*" also names the largest UID when it is below n: keep the bounds asked for.
    std::erase_if(uids, [&](std::uint32_t uid) { return uid < low || uid > high; });
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}

// Those of `found` (a subset answer) that are among `present`, both ascending.
std::vector<std::uint32_t> among(const std::vector<std::uint32_t>& found,
                                 const std::vector<std::uint32_t>& present) {
    std::vector<std::uint32_t> kept;
    std::set_intersection(found.begin(), found.end(), present.begin(), present.end(),
                          std::back_inserter(kept));
    return kept;
}

void prepend(std::vector<std::uint32_t>& to, const std::vector<std::uint32_t>& lower) {
    to.insert(to.begin(), lower.begin(), lower.end());
}

}  // namespace

Result<LoadedCheck> check_loaded_uids(Client& session, std::uint32_t from, std::uint32_t exists,
                                      std::uint32_t window) {
    LoadedCheck check;
    check.from = std::max<std::uint32_t>(from, 1);
    window = std::max<std::uint32_t>(window, 1);
    std::uint32_t top = exists;         // sequence number the window ends at
    std::uint32_t high = UINT32_MAX;    // UIDs below the windows already read
    bool newest = true;
    while (top > 0 && high >= check.from) {
        const std::uint32_t first = top > window ? top - window + 1 : 1;
        // "*" for the newest window: a message that arrived since SELECT is in it.
        const auto sequences = SearchKey::sequences(newest ? SequenceSet::from(first)
                                                           : SequenceSet::range(first, top));
        auto uids = SearchKey::uids(newest ? UidSet::from(check.from) : UidSet::range(check.from, high));
        // The window's lowest message whatever its UID: below `from`, it proves
        // that so is all under the window. A short window proves nothing, as
        // expunges since the SELECT move the sequence numbers down.
        if (first > 1) uids = SearchKey::either(uids, SearchKey::sequences(SequenceSet::one(first)));
        auto found = session.uid_search(SearchKey::all_of({sequences, uids}));
        if (!found) return command_failure(found.error());
        const bool reached_below = std::any_of(found->begin(), found->end(),
                                               [&](std::uint32_t uid) { return uid < check.from; });
        const auto present = sorted_within(std::move(*found), check.from, high);
        if (!present.empty()) {
            const auto span = SearchKey::uids(UidSet::range(present.front(), present.back()));
            auto unread = session.uid_search(SearchKey::all_of({span, SearchKey::unseen()}));
            if (!unread) return command_failure(unread.error());
            auto starred = session.uid_search(SearchKey::all_of({span, SearchKey::flagged()}));
            if (!starred) return command_failure(starred.error());
            prepend(check.unread, among(sorted_within(std::move(*unread), check.from, high), present));
            prepend(check.starred, among(sorted_within(std::move(*starred), check.from, high), present));
            prepend(check.present, present);
            high = present.front() - 1;
        }
        if (first == 1 || reached_below) break;
        top = first - 1;
        newest = false;
    }
    return check;
}

}  // namespace quibel::imap
