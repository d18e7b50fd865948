// The account's folder list as the refresh reads it: which listed names become
// folders, their kind, display name and order, and which are the account's
// Sent, Drafts, Archive and Trash. Pure functions apart from imap_list_all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "imap_service/client/imap_client.h"
#include "store/settings.h"
#include "platform/base/result.h"
#include "store/records.h"

namespace quibel::imap {

// LIST "" * : every folder at every level, in the server's order.
Result<std::vector<ListedName>> imap_list_all(Client& session);

// Sorted folders, each path once; "This server did not return any usable mail
// folders." when nothing selectable is left. A name that is not valid UTF-8
// is left out, with one line on the standard error stream.
Result<std::vector<Folder>> list_account_folders(const std::vector<ListedName>& names);

// The kind of one listed name (attributes first, then INBOX, then the name
// table); the name must be valid UTF-8.
FolderKind classify_folder(const ListedName& name);

// Mailbox-name decoding ("Caf&AOk-" -> "Café"); undecodable runs stay as written.
std::string decode_modified_utf7(std::string_view text);

// Kind rank first, then the lower-cased path.
bool folder_order(const Folder& a, const Folder& b);

// Sets the special folders found in the sorted list; others keep their value.
Account apply_special_folders(Account account, const std::vector<Folder>& folders);

}  // namespace quibel::imap
