// Reads the recipient list kept in a cached row's `to_json` column. The
// listing reads hundreds of these per call, so the compact form the cache
// writes is read directly; any other text goes to the general reader.
#pragma once

#include <string_view>
#include <vector>

#include "store/records.h"

namespace quibel {

// The same contacts read_contact_list gives, or an empty list where it gives
// none: a damaged list costs the recipients, not the row.
std::vector<Contact> read_cached_contacts(std::string_view to_json);

}  // namespace quibel
