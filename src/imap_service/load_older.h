// The older-page job: in one session, the page of a folder just below a UID,
// with the same header fetch and body prefetch as a refresh. It touches
// neither cache nor settings.
#pragma once

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "imap_service/client/imap_client.h"
#include "platform/base/result.h"
#include "store/records.h"
#include "store/settings.h"

namespace quibel::imap {

// Newest first; `cached_bodies` are the folder's UIDs whose body is cached.
Result<std::vector<FetchedMessage>> imap_load_older(const Account& account,
                                                    std::string_view folder_path,
                                                    std::uint32_t before_uid, std::uint32_t limit,
                                                    const std::set<std::uint32_t>& cached_bodies);

Result<std::vector<FetchedMessage>> load_older_with_password(
    const Account& account, std::string_view password, std::string_view folder_path,
    std::uint32_t before_uid, std::uint32_t limit, const std::set<std::uint32_t>& cached_bodies,
    const ClientOptions& options = {});

}  // namespace quibel::imap
