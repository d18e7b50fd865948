/*
 * Converts the mail records to ordered JSON objects and reads the cache's contact-list text back.
 * Folder kinds map to and from text by position in one table. read_contact_list drives a SAX
 * reader: each callback moves the reader's position state, and a callback returning false stops
 * the parse, which gives no result.
 */
#include "store/records.h"

#include <array>

namespace quibel {

using nlohmann::ordered_json;

namespace {

// Indexed by the enum's value, so its order must match FolderKind's; e.g. index 2 is sent.
constexpr std::array<std::string_view, 9> kind_texts = {
    "inbox", "flagged", "sent", "drafts", "archive", "all", "junk", "trash", "custom"};

template <class T>
ordered_json or_null(const std::optional<T>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

}  // namespace

std::string_view folder_kind_text(FolderKind kind) {
    return kind_texts[static_cast<std::size_t>(kind)];
}

std::optional<FolderKind> folder_kind_from_text(std::string_view text) {
    for (std::size_t i = 0; i < kind_texts.size(); ++i) {
        // The index found is the enum value, e.g. "junk" gives 6.
        if (kind_texts[i] == text) return static_cast<FolderKind>(i);
    }
    return std::nullopt;
}

FolderKind folder_kind_or_custom(std::string_view text) {
    return folder_kind_from_text(text).value_or(FolderKind::custom);
}

int folder_kind_rank(FolderKind kind) { return static_cast<int>(kind); }

void to_json(ordered_json& out, const Contact& contact) {
    out = ordered_json::object();
    out["name"] = contact.name;
    out["email"] = contact.email;
}

void to_json(ordered_json& out, const MessageSummary& summary) {
    out = ordered_json::object();
    out["uid"] = summary.uid;
    out["folder"] = summary.folder;
    out["subject"] = summary.subject;
    out["fromName"] = summary.from_name;
    out["fromEmail"] = summary.from_email;
    out["to"] = summary.to;
    out["preview"] = summary.preview;
    out["date"] = summary.date;
    out["internalDate"] = summary.internal_date;
    out["size"] = summary.size;
    out["isRead"] = summary.is_read;
    out["isStarred"] = summary.is_starred;
    out["hasAttachments"] = summary.has_attachments;
    out["hasBody"] = summary.has_body;
    out["messageId"] = or_null(summary.message_id);
}

void to_json(ordered_json& out, const Folder& folder) {
    out = ordered_json::object();
    out["path"] = folder.path;
    out["name"] = folder.name;
    out["kind"] = std::string(folder_kind_text(folder.kind));
    out["delimiter"] = or_null(folder.delimiter);
    out["unread"] = folder.unread;
    out["total"] = folder.total;
    out["uidValidity"] = or_null(folder.uid_validity);
}

std::string compact_json(const ordered_json& value) {
    // Indent -1 writes one line with no padding; ensure_ascii false keeps non-ASCII characters as
    // UTF-8.
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string write_contact_list(const std::vector<Contact>& contacts) {
    return compact_json(ordered_json(contacts));
}

namespace {

// Checks the shape of a contact list while the text is being read, so that a
// repeated "name" or "email" is caught (a parsed document would keep just one).
class ContactListReader : public nlohmann::json_sax<nlohmann::json> {
public:
    std::vector<Contact> contacts;
    // Set only when the outer array closes, so a text cut short stays incomplete.
    bool complete = false;

    // Non-string scalars pass nullptr, which scalar accepts only as a skipped key's value or
    // inside a skipped container.
    bool null() override { return scalar(nullptr); }
    bool boolean(bool) override { return scalar(nullptr); }
    bool number_integer(number_integer_t) override { return scalar(nullptr); }
    bool number_unsigned(number_unsigned_t) override { return scalar(nullptr); }
    bool number_float(number_float_t, const string_t&) override { return scalar(nullptr); }
    bool binary(binary_t&) override { return false; }
    bool string(string_t& value) override { return scalar(&value); }

    // A skipped key's value, or anything nested in it, only deepens the skip count. Otherwise an
    // object is allowed only as a list element and starts a new contact.
    bool start_object(std::size_t) override {
        if (skip_depth_ > 0 || pending_ == Pending::skip) return enter_skipped();
        if (where_ != Where::list) return false;
        where_ = Where::object;
        seen_name_ = seen_email_ = false;
        contacts.emplace_back();
        return true;
    }

    // A second "name" or "email" in one object fails the whole read; any other key marks its value
    // to be skipped.
    bool key(string_t& name) override {
        if (skip_depth_ > 0) return true;
        if (where_ != Where::object) return false;
        if (name == "name") {
            if (seen_name_) return false;
            seen_name_ = true;
            pending_ = Pending::name;
        } else if (name == "email") {
            if (seen_email_) return false;
            seen_email_ = true;
            pending_ = Pending::email;
        } else {
            pending_ = Pending::skip;
        }
        return true;
    }

    // Both keys are required, e.g. {"name":"A"} alone fails here.
    bool end_object() override {
        if (skip_depth_ > 0) return leave_skipped();
        if (where_ != Where::object || !seen_name_ || !seen_email_) return false;
        where_ = Where::list;
        return true;
    }

    // The first array is the list itself; one inside it is a [name, email] pair starting a
    // contact.
    bool start_array(std::size_t) override {
        if (skip_depth_ > 0 || pending_ == Pending::skip) return enter_skipped();
        if (where_ == Where::top) {
            where_ = Where::list;
            return true;
        }
        if (where_ != Where::list) return false;
        where_ = Where::pair;
        pair_texts_ = 0;
        contacts.emplace_back();
        return true;
    }

    bool end_array() override {
        if (skip_depth_ > 0) return leave_skipped();
        // Exactly two strings: ["A"] fails here, and a third is refused in scalar.
        if (where_ == Where::pair) {
            if (pair_texts_ != 2) return false;
            where_ = Where::list;
            return true;
        }
        if (where_ != Where::list) return false;
        // After done every further callback refuses, so nothing may follow the list.
        where_ = Where::done;
        complete = true;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    enum class Where { top, list, object, pair, done };
    enum class Pending { none, name, email, skip };

    // In a pair the first string becomes the name and the second the email. In an object the value
    // goes to the key just read; pending_ is cleared so each key takes one value.
    bool scalar(std::string* text) {
        if (skip_depth_ > 0) return true;
        if (where_ == Where::pair) {
            if (!text || pair_texts_ >= 2) return false;
            (pair_texts_++ == 0 ? contacts.back().name : contacts.back().email) = std::move(*text);
            return true;
        }
        if (where_ != Where::object) return false;
        Pending field = pending_;
        pending_ = Pending::none;
        if (field == Pending::skip) return true;
        if (!text || field == Pending::none) return false;
        (field == Pending::name ? contacts.back().name : contacts.back().email) = std::move(*text);
        return true;
    }

    // The container is the skipped key's value, so pending_ is cleared and the next member needs
    // its own key.
    bool enter_skipped() {
        ++skip_depth_;
        pending_ = Pending::none;
        return true;
    }

    bool leave_skipped() {
        --skip_depth_;
        return true;
    }

    Where where_ = Where::top;
    Pending pending_ = Pending::none;
    int skip_depth_ = 0;
    bool seen_name_ = false;
    bool seen_email_ = false;
    int pair_texts_ = 0;
};

}  // namespace

// An exception from the library, a parse a callback stopped, or a list never closed all give none.
std::optional<std::vector<Contact>> read_contact_list(std::string_view text) {
    ContactListReader reader;
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    if (!parsed || !reader.complete) return std::nullopt;
    return std::move(reader.contacts);
}

}  // namespace quibel
