/*
 * Loads the page of a folder just below a UID in a session of its own. The public entry reads the
 * saved password and forwards to the _with_password form. That form selects the folder, asks
 * fetch_folder_page for the older page, and returns only its messages.
 */
#include "imap_service/load_older.h"

#include "imap_service/job_frame.h"
#include "imap_service/page.h"

namespace quibel::imap {

Result<std::vector<FetchedMessage>> imap_load_older(const Account& account,
                                                    std::string_view folder_path,
                                                    std::uint32_t before_uid, std::uint32_t limit,
                                                    const std::set<std::uint32_t>& cached_bodies) {
    return with_saved_password<load_older_with_password>(account, folder_path, before_uid, limit,
                                                         cached_bodies);
}

Result<std::vector<FetchedMessage>> load_older_with_password(
    const Account& account, std::string_view password, std::string_view folder_path,
    std::uint32_t before_uid, std::uint32_t limit, const std::set<std::uint32_t>& cached_bodies,
    const ClientOptions& options) {
    return in_session(account, password, options,
                      [&](Client& client) -> Result<std::vector<FetchedMessage>> {
                          // fetch_folder_page needs the SELECT answer, so this SELECT is waited on
                          // rather than pipelined the way in_folder does it.
                          auto selected = select_folder(client, folder_path);
                          if (!selected) return selected.take_error();
                          auto page = fetch_folder_page(client, folder_path, *selected, limit, before_uid,
                                                        cached_bodies);
                          if (!page) return page.take_error();
                          // No still_cached UIDs are passed for an older page, so the page's
                          // vanished list is dropped.
                          return std::move(page->messages);
                      });
}

}  // namespace quibel::imap
