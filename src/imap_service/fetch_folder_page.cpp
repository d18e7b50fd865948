// The page: its UIDs (page_uids.cpp), one header FETCH, one body FETCH for the prefetch.
#include <algorithm>
#include <cstdio>
#include <map>

#include "imap_service/page.h"
#include "imap_service/session.h"

namespace quibel::imap {
namespace {

// One record per requested UID: unsolicited FETCH answers (flag updates of
// other messages) are dropped, and repeated answers for a UID are merged with
// the later items winning.
std::vector<FetchRecord> answers_for(std::vector<FetchRecord> records,
                                     const std::set<std::uint32_t>& requested) {
    // Builds the result in first-answer order. index maps each kept UID to its slot in kept, so a
    // second answer for UID 42 merges into the record already there instead of adding another.
    std::vector<FetchRecord> kept;
    std::map<std::uint32_t, std::size_t> index;
    for (auto& record : records) {
        // Records without a UID are dropped too, since nothing ties them to a requested message.
        if (!record.uid || !requested.count(*record.uid)) continue;
        auto [at, fresh] = index.emplace(*record.uid, kept.size());
        if (fresh) kept.push_back(std::move(record));
        else kept[at->second].merge(std::move(record));
    }
    return kept;
}

}  // namespace

std::vector<std::uint32_t> select_prefetch(const std::vector<MessageSummary>& headers,
                                           const std::set<std::uint32_t>& known_bodies) {
    // Candidates are messages whose body is not cached and whose size is at most
    // largest_prefetched_message. They are sorted newest first, and the sort is stable so equal
    // dates keep header order.
    std::vector<const MessageSummary*> candidates;
    for (const auto& summary : headers)
        if (!known_bodies.count(summary.uid) && summary.size <= largest_prefetched_message)
            candidates.push_back(&summary);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](auto* a, auto* b) { return a->date > b->date; });
    std::vector<std::uint32_t> selected;
    std::uint64_t budget = prefetch_budget;
    for (const auto* candidate : candidates) {
        if (selected.size() == most_prefetched) break;
        // A candidate larger than the budget left is skipped rather than ending the loop, because
        // a smaller, older message may still fit.
        if (candidate->size > budget) continue;
        selected.push_back(candidate->uid);
        // Each pick costs at least least_prefetch_cost, so many tiny messages still use up the
        // budget. min keeps the unsigned subtraction from going below zero.
        budget -= std::min(budget, std::max(candidate->size, least_prefetch_cost));
    }
    return selected;
}

Result<FolderPage> fetch_folder_page(Client& session, std::string_view folder,
                                     const SelectedFolder& selected, std::uint32_t limit,
                                     std::optional<std::uint32_t> before_uid,
                                     const std::set<std::uint32_t>& known_bodies,
                                     const std::set<std::uint32_t>& still_cached) {
    // The page size always lies between smallest_page and largest_page, whatever limit the caller
    // passes.
    const std::size_t page_size = std::clamp(limit, smallest_page, largest_page);
    FolderPage result;
    std::vector<std::uint32_t> uids;
    // A before_uid asks for the page of older messages. Otherwise the newest page is read, and its
    // vanished list is carried into the result.
    if (before_uid) {
        auto older = older_page_uids(session, *before_uid, selected.exists, page_size);
        if (!older) return older.take_error();
        uids = std::move(*older);
    } else {
        auto newest = newest_page_uids(session, selected.exists, page_size, still_cached);
        if (!newest) return newest.take_error();
        uids = std::move(newest->page);
        result.vanished = std::move(newest->vanished);
    }
    // An empty page needs no FETCH; the vanished list is still returned.
    if (uids.empty()) return result;

    const std::set<std::uint32_t> requested(uids.begin(), uids.end());
    auto headers = session.uid_fetch(UidSet::listed(uids),
                                     {FetchItem::uid, FetchItem::flags, FetchItem::internal_date,
                                      FetchItem::size, FetchItem::header_peek});
    if (!headers) return command_failure(headers.error());
    std::vector<MessageSummary> summaries;
    for (const auto& answer : answers_for(std::move(*headers), requested))
        summaries.push_back(header_summary(answer, folder, known_bodies));

    std::map<std::uint32_t, std::string> raw_by_uid;
    const std::vector<std::uint32_t> wanted = select_prefetch(summaries, known_bodies);
    if (!wanted.empty()) {
        auto bodies = session.uid_fetch(UidSet::listed(wanted), {FetchItem::uid, FetchItem::message_peek});
        // A failed body FETCH is only logged. The page still returns with header summaries, and
        // those messages stay without raw bytes.
        if (!bodies) {
            std::fprintf(stderr, "Quibel: could not cache message bodies: %s\n", bodies.error().text.c_str());
        } else {
            for (auto& answer : answers_for(std::move(*bodies), {wanted.begin(), wanted.end()}))
                if (answer.body) raw_by_uid[*answer.uid] = std::move(*answer.body);
        }
    }

    std::vector<FetchedMessage>& page = result.messages;
    page.reserve(summaries.size());
    for (auto& summary : summaries) {
        FetchedMessage fetched;
        auto raw = raw_by_uid.find(summary.uid);
        if (raw != raw_by_uid.end()) {
            // With the body at hand, the summary comes from summarize_fetched over the raw bytes
            // and the header summary.
            fetched.summary = summarize_fetched(raw->second, summary);
            fetched.raw = std::move(raw->second);
        } else {
            fetched.summary = std::move(summary);
        }
        page.push_back(std::move(fetched));
    }
    // Newest date first, with ties broken by higher UID first, so the order is fixed even for
    // messages with equal dates.
    std::stable_sort(page.begin(), page.end(), [](const FetchedMessage& a, const FetchedMessage& b) {
        if (a.summary.date != b.summary.date) return a.summary.date > b.summary.date;
        return a.summary.uid > b.summary.uid;
    });
    return result;
}

}  // namespace quibel::imap
