// Listed names -> Folder records: kind, display name, order, special folders.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "imap_service/client/ascii.h"
#include "imap_service/folders.h"
#include "platform/text/utf8.h"

namespace quibel::imap {
namespace {

// Servers differ in case ("\Sent" or "\sent"), so attributes compare without it.
std::optional<FolderKind> special_use_kind(std::string_view attribute) {
    using enum FolderKind;
    // Attributes are matched against this table in order. An unknown attribute yields none, so
    // later attributes or the name decide.
    static const std::pair<const char*, FolderKind> table[] = {
        {"\\All", all},     {"\\Archive", archive}, {"\\Drafts", drafts}, {"\\Flagged", flagged},
        {"\\Junk", junk},   {"\\Sent", sent},       {"\\Trash", trash},
    };
    for (const auto& [name, kind] : table)
        if (equal_ignoring_ascii_case(attribute, name)) return kind;
    return std::nullopt;
}

std::optional<FolderKind> kind_by_name(const std::string& lowered) {
    using enum FolderKind;
    // Only whole names match, on the lower-cased last segment: "Sent Items" matches, "Old Sent"
    // does not.
    static const std::pair<const char*, FolderKind> table[] = {
        {"sent", sent},           {"sent mail", sent},      {"sent items", sent},
        {"sent messages", sent},  {"draft", drafts},        {"drafts", drafts},
        {"trash", trash},         {"bin", trash},           {"deleted items", trash},
        {"deleted messages", trash}, {"junk", junk},        {"spam", junk},
        {"bulk mail", junk},      {"junk email", junk},     {"archive", archive},
        {"archives", archive},    {"all mail", all},        {"all messages", all},
        {"starred", flagged},     {"flagged", flagged},     {"important", flagged},
    };
    for (const auto& [name, kind] : table)
        if (lowered == name) return kind;
    return std::nullopt;
}

std::string last_segment(const ListedName& name) {
    // Without a delimiter "/" is assumed, and an empty delimiter means the path has no hierarchy.
    // rfind takes the last separator, so "Work/Reports/Sent" with "/" gives "Sent".
    const std::string separator = name.delimiter.value_or("/");
    if (separator.empty()) return name.path;
    const std::size_t at = name.path.rfind(separator);
    if (at == std::string::npos) return name.path;
    return name.path.substr(at + separator.size());
}

bool has_attribute(const ListedName& name, std::string_view wanted) {
    return std::any_of(name.attributes.begin(), name.attributes.end(),
                       [&](const std::string& attribute) { return equal_ignoring_ascii_case(attribute, wanted); });
}

// IMAP names are 7-bit (modified UTF-7); a server that sends other bytes
// sends a name no answer or settings file could carry as text.
bool is_text_name(const ListedName& name) {
    return text::is_valid_utf8(name.path) && (!name.delimiter || text::is_valid_utf8(*name.delimiter));
}

// The name for the standard error stream: bytes that are not UTF-8 as \xNN.
std::string printable(std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Each valid UTF-8 sequence is copied whole. A byte that starts none is written as \x and two
    // hex digits, so a lone 0xFF becomes "\xFF".
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = text::valid_sequence_length(bytes, at);
        if (length > 0) {
            out.append(bytes.substr(at, length));
            at += length;
        } else {
            const auto byte = static_cast<unsigned char>(bytes[at++]);
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

}  // namespace

// Lists every name under the empty reference with the * wildcard, which matches across hierarchy
// levels.
Result<std::vector<ListedName>> imap_list_all(Client& session) { return session.list("", "*"); }

FolderKind classify_folder(const ListedName& name) {
    // An attribute wins over the name. INBOX in any case comes next, then the last segment's name,
    // and anything else is custom. "Archive/Sent Items" with no attribute is classed as sent.
    for (const auto& attribute : name.attributes)
        if (auto kind = special_use_kind(attribute)) return *kind;
    if (equal_ignoring_ascii_case(name.path, "INBOX")) return FolderKind::inbox;
    return kind_by_name(text::to_lower(last_segment(name))).value_or(FolderKind::custom);
}

bool folder_order(const Folder& a, const Folder& b) {
    // Folders rank by kind first and then by lower-cased path, so folders of one kind sort without
    // regard to case.
    const int rank_a = folder_kind_rank(a.kind), rank_b = folder_kind_rank(b.kind);
    if (rank_a != rank_b) return rank_a < rank_b;
    return text::to_lower(a.path) < text::to_lower(b.path);  // UTF-8 bytes sort as code points
}

Result<std::vector<Folder>> list_account_folders(const std::vector<ListedName>& names) {
    std::vector<Folder> folders;
    for (const auto& name : names) {
        // \Noselect folders cannot be opened, so they are left out of the list.
        if (has_attribute(name, "\\Noselect")) continue;
        if (!is_text_name(name)) {
            std::fprintf(stderr, "Quibel: left out a folder whose name is not valid UTF-8: %s\n",
                         printable(name.path).c_str());
            continue;
        }
        Folder folder;
        folder.path = name.path;
        folder.kind = classify_folder(name);
        if (folder.kind == FolderKind::inbox) {
            folder.name = "Inbox";
        } else {
            const std::string segment = last_segment(name);
            // Only a segment containing '&' can hold modified UTF-7 escapes, so other segments are
            // shown as listed.
            folder.name = segment.find('&') != std::string::npos ? decode_modified_utf7(segment) : segment;
        }
        folder.delimiter = name.delimiter;
        folders.push_back(std::move(folder));
    }
    // The stable sort keeps the server's order among folders with equal rank and lower-cased path.
    // That order decides which copy of a repeated path survives below.
    std::stable_sort(folders.begin(), folders.end(), folder_order);
    // A path listed twice would break the cache's key for the whole account,
    // wherever the two copies stand, so every repeat goes, not only neighbours.
    std::set<std::string> seen;
    std::vector<Folder> unique;
    for (auto& folder : folders)
        if (seen.insert(folder.path).second) unique.push_back(std::move(folder));
    // An account with no folder left, for example when every listed name was \Noselect, is an
    // error rather than an empty list.
    if (unique.empty()) return ErrorText("This server did not return any usable mail folders.");
    return unique;
}

Account apply_special_folders(Account account, const std::vector<Folder>& folders) {
    // Takes the first folder of a kind in the order of folders as given.
    auto first_of = [&](FolderKind kind) -> const Folder* {
        for (const auto& folder : folders)
            if (folder.kind == kind) return &folder;
        return nullptr;
    };
    // A kind the listing lacks keeps the earlier value: never cleared.
    if (auto* sent = first_of(FolderKind::sent)) account.sent_folder = sent->path;
    if (auto* drafts = first_of(FolderKind::drafts)) account.drafts_folder = drafts->path;
    // Archive falls back to the all-mail folder when no archive folder is listed.
    if (auto* archive = first_of(FolderKind::archive)) account.archive_folder = archive->path;
    else if (auto* all = first_of(FolderKind::all)) account.archive_folder = all->path;
    if (auto* trash = first_of(FolderKind::trash)) account.trash_folder = trash->path;
    return account;
}

}  // namespace quibel::imap
