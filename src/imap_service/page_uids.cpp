// Which UIDs make up a page. Sequence numbers run 1..EXISTS in UID order, so
// the newest page is a range of them: the search answers at most a page (and
// the cached UIDs asked about), however large the folder, and works on every
// IMAP4rev1 server, with or without ESEARCH.
#include <algorithm>

#include "imap_service/page.h"
#include "imap_service/session.h"

namespace quibel::imap {
namespace {

std::vector<std::uint32_t> sorted_unique(std::vector<std::uint32_t> uids) {
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}

// The first sequence number of the `page_size` messages that end at `last`.
std::uint32_t window_start(std::uint32_t last, std::size_t page_size) {
    return last > page_size ? last - static_cast<std::uint32_t>(page_size) + 1 : 1;
}

void keep_newest(std::vector<std::uint32_t>& uids, std::size_t page_size) {
    if (uids.size() > page_size) uids.erase(uids.begin(), uids.end() - static_cast<long>(page_size));
}

}  // namespace

Result<PageUids> newest_page_uids(Client& session, std::uint32_t exists, std::size_t page_size,
                                  const std::set<std::uint32_t>& still_cached) {
    if (exists == 0 && still_cached.empty()) return PageUids{};
    // "*" rather than EXISTS: a message that arrived since SELECT belongs to the page.
    const auto window = SearchKey::sequences(SequenceSet::from(window_start(exists, page_size)));
    const auto cached = SearchKey::uids(UidSet::runs(still_cached));
    auto found = session.uid_search(still_cached.empty() ? window
                                    : exists == 0        ? cached
                                                         : SearchKey::either(window, cached));
    if (!found) return command_failure(found.error());
    PageUids uids;
    uids.page = sorted_unique(std::move(*found));
    for (std::uint32_t uid : still_cached)
        if (!std::binary_search(uids.page.begin(), uids.page.end(), uid)) uids.vanished.push_back(uid);
    // The window holds the folder's largest UIDs, so cached ones below it fall away here.
    keep_newest(uids.page, page_size);
    return uids;
}

namespace {

// The sequence number of the newest message below `before_uid`, which the
// server no longer has: halving 1..exists with searches that answer one UID
// each (21 for two million messages), where a search of the UIDs below would
// answer all of them in one line.
Result<std::uint32_t> sequence_below(Client& session, std::uint32_t before_uid, std::uint32_t exists) {
    std::uint32_t below = 0, above = exists + 1;  // UID(below) < before_uid <= UID(above)
    while (above - below > 1) {
        const std::uint32_t middle = below + (above - below) / 2;
        auto found = session.uid_search(SearchKey::sequences(SequenceSet::one(middle)));
        if (!found) return command_failure(found.error());
        // No answer: the folder shrank meanwhile, so the message is past its end.
        const bool is_below = !found->empty() && *std::max_element(found->begin(), found->end()) < before_uid;
        (is_below ? below : above) = middle;
    }
    return below;
}

}  // namespace

Result<std::vector<std::uint32_t>> older_page_uids(Client& session, std::uint32_t before_uid, std::uint32_t exists,
                                                   std::size_t page_size) {
    if (before_uid <= 1) return std::vector<std::uint32_t>{};
    // The sequence number of `before_uid` ends the older page's window.
    auto probe = session.uid_fetch(UidSet::one(before_uid), {FetchItem::uid});
    if (!probe) return command_failure(probe.error());
    std::optional<std::uint32_t> last;
    for (const auto& answer : *probe)
        if (answer.uid == before_uid && answer.sequence > 0) last = answer.sequence - 1;
    if (!last) {
        auto below = sequence_below(session, before_uid, exists);
        if (!below) return below.take_error();
        last = *below;
    }
    if (*last == 0) return std::vector<std::uint32_t>{};
    auto found = session.uid_search(SearchKey::sequences(SequenceSet::range(window_start(*last, page_size), *last)));
    if (!found) return command_failure(found.error());
    std::vector<std::uint32_t> uids = sorted_unique(std::move(*found));
    uids.erase(std::lower_bound(uids.begin(), uids.end(), before_uid), uids.end());
    keep_newest(uids, page_size);
    return uids;
}

}  // namespace quibel::imap
