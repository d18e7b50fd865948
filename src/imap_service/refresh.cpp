/*
 * Runs the refresh job in one signed-in session: it lists the folders, picks the target, sends the
 * STATUS counts and the SELECT together, compares the selected UIDVALIDITY with the cache's entry,
 * fetches the newest page and, when asked, checks the caller's earlier rows. match_path serves
 * both the folder listing and the cache map, so a cache entry is found under the same rule as the
 * folder: exact first, then ignoring case. The cached UID sets reach the page fetch only while the
 * UIDVALIDITY still matches. Nothing here writes the cache; all findings go back in SyncOutcome.
 */
#include "imap_service/refresh.h"

#include <cstdio>

#include "imap_service/client/ascii.h"
#include "imap_service/folders.h"
#include "imap_service/job_frame.h"
#include "imap_service/page.h"
#include "platform/text/utf8.h"

namespace quibel::imap {
namespace {

// A server may hold both "Work" and "work": an exact match wins, and only
// without one does a match that ignores case count.
template <class Items, class PathOf>
std::optional<std::size_t> match_path(const Items& items, std::string_view wanted, PathOf path_of) {
    // Only the first match that ignores case is kept. For items "work" and "Work" with "Work"
    // wanted, index 0 becomes the loose match and index 1 is then returned as exact.
    std::optional<std::size_t> loose;
    std::size_t index = 0;
    for (const auto& item : items) {
        const std::string_view path = path_of(item);
        if (path == wanted) return index;
        if (!loose && equal_ignoring_ascii_case(path, wanted)) loose = index;
        ++index;
    }
    return loose;
}

// The STATUS commands of the folders to count and the SELECT of the target go
// out together (no answer among them changes what is sent), and their answers
// are read in order. A refused STATUS leaves its folder at 0 and 0; a lost
// connection ends the job.
Result<SelectedFolder> count_and_select(Client& session, std::vector<Folder>& folders, const Folder& target) {
    // Pairs each counted folder with its sent STATUS, so answers are read back to the right folder
    // in send order; the pointers stay valid because `folders` is not resized here.
    struct Counting {
        Folder* folder;
        Result<Client::Sent> sent;
    };
    std::vector<Counting> counting;
    for (auto& folder : folders) {
        // Custom folders are skipped and use up no try, so up to most_counted_folders STATUS
        // commands go out.
        if (counting.size() == most_counted_folders) break;
        if (folder.kind == FolderKind::custom) continue;
        counting.push_back({&folder, session.send_status(folder.path)});  // a failed send still uses up a try
    }
    // Sent after every STATUS, so its answer is read only once all of theirs are.
    auto selecting = session.send_select(target.path);
    for (auto& [folder, sent] : counting) {
        // A failed send ends the job only when the connection is gone; otherwise the loop moves on
        // and this folder's counts are not touched.
        if (!sent) {
            if (session.connection_lost()) return command_failure(sent.error());
            continue;
        }
        auto counts = session.read_status(*sent);
        if (!counts) {
            if (session.connection_lost()) return command_failure(counts.error());
            continue;
        }
        // An answer without MESSAGES or UNSEEN counts as 0.
        folder->total = counts->messages.value_or(0);
        folder->unread = counts->unseen.value_or(0);
    }
    // A failed SELECT send is reported only after the STATUS answers have been read.
    if (!selecting) return command_failure(selecting.error());
    auto selected = session.read_select(*selecting);
    if (!selected) return command_failure(selected.error());
    return selected;
}

std::string_view wanted_path(std::string_view requested_folder) {
    // A blank or whitespace-only request means INBOX; any other is kept as given, surrounding
    // spaces included.
    return text::trim(requested_folder).empty() ? "INBOX" : requested_folder;
}

}  // namespace

std::size_t choose_target_folder(const std::vector<Folder>& folders, std::string_view requested_folder) {
    const std::string_view wanted = wanted_path(requested_folder);
    if (auto match = match_path(folders, wanted, [](const Folder& f) -> std::string_view { return f.path; }))
        return *match;
    for (std::size_t i = 0; i < folders.size(); ++i)
        if (folders[i].kind == FolderKind::inbox) return i;
    for (std::size_t i = 0; i < folders.size(); ++i)
        if (folders[i].kind != FolderKind::custom) return i;
    // Also the answer for an empty list, where it indexes nothing, so callers need at least one
    // folder.
    return 0;
}

std::vector<std::size_t> target_candidates(const std::vector<Folder>& cached_folders,
                                           std::string_view requested_folder) {
    std::vector<std::size_t> candidates;
    // An empty cache gives no candidates rather than reaching choose_target_folder's index 0.
    if (cached_folders.empty()) return candidates;
    const std::string_view wanted = wanted_path(requested_folder);
    const std::size_t chosen = choose_target_folder(cached_folders, requested_folder);
    for (std::size_t i = 0; i < cached_folders.size(); ++i) {
        const Folder& folder = cached_folders[i];
        // A folder meeting several of the tests is still pushed once, in listing order.
        if (i == chosen || folder.kind == FolderKind::inbox || equal_ignoring_ascii_case(folder.path, wanted))
            candidates.push_back(i);
    }
    return candidates;
}

Result<SyncOutcome> imap_refresh(const Account& account, std::string_view requested_folder,
                                 std::uint32_t limit,
                                 const std::map<std::string, CachedFolderState>& cached,
                                 std::optional<std::uint32_t> check_from) {
    // with_saved_password supplies the password; the session then runs with the default client
    // options.
    return with_saved_password(account, [&](std::string_view password) {
        return sync_folders_and_messages(account, password, requested_folder, limit, cached, {},
                                         check_from);
    });
}

Result<SyncOutcome> sync_folders_and_messages(const Account& account, std::string_view password,
                                              std::string_view requested_folder, std::uint32_t limit,
                                              const std::map<std::string, CachedFolderState>& cached,
                                              const ClientOptions& options,
                                              std::optional<std::uint32_t> check_from) {
    return in_session(account, password, options, [&](Client& client) -> Result<SyncOutcome> {
        auto listed = imap_list_all(client);
        if (!listed) return command_failure(listed.error());
        auto folders = list_account_folders(*listed);
        if (!folders) return folders.take_error();

        SyncOutcome outcome;
        outcome.account = apply_special_folders(account, *folders);
        // A reference into *folders; it stays usable until the list is moved into the outcome at
        // the end.
        Folder& target = (*folders)[choose_target_folder(*folders, requested_folder)];
        auto selected = count_and_select(client, *folders, target);
        if (!selected) return selected.take_error();
        // SELECT's EXISTS replaces any count the target's STATUS set, being the later answer.
        target.total = selected->exists;
        target.uid_validity = selected->uid_validity;

        std::set<std::uint32_t> known_bodies;
        std::set<std::uint32_t> still_cached;
        if (auto entry = match_path(cached, target.path,
                                    [](const auto& item) -> std::string_view { return item.first; })) {
            // The map is ordered, so std::next walks to the same index match_path counted.
            const auto& [path, state] = *std::next(cached.begin(), static_cast<long>(*entry));
            // Reset only when the cache holds a UIDVALIDITY and it differs: cached 7 against the
            // server's 9 resets, leaving both UID sets empty so the page is fetched as if nothing
            // were cached; an entry without one is never reset.
            outcome.cache_reset = state.uid_validity && state.uid_validity != selected->uid_validity;
            if (!outcome.cache_reset) {
                known_bodies = state.cached_bodies;
                // Rows under another letter case are another folder of the cache.
                if (path == target.path) still_cached = state.cached_uids;
            }
        }

        auto page = fetch_folder_page(client, target.path, *selected, limit, std::nullopt, known_bodies,
                                      still_cached);
        if (!page) return page.take_error();
        // The caller's rows belong to the path it asked for, and to this UIDVALIDITY
        // unless the cache was reset; otherwise they are no good whatever the check says.
        if (check_from && !outcome.cache_reset && target.path == requested_folder) {
            auto check = check_loaded_uids(client, *check_from, selected->exists);
            // A failed check is only logged; the refresh still succeeds, with `loaded` left empty.
            if (check) outcome.loaded = std::move(*check);
            else
                std::fprintf(stderr, "Quibel: could not check the listed messages: %s\n",
                             check.error().text.c_str());
        }

        outcome.folder = target.path;
        outcome.uid_validity = selected->uid_validity;
        outcome.messages = std::move(page->messages);
        outcome.vanished = std::move(page->vanished);
        outcome.folders = std::move(*folders);
        return outcome;
    });
}

}  // namespace quibel::imap
