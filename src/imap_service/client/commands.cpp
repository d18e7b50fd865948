// The commands of a signed-in session and how their untagged answers are read.
#include "imap_service/client/imap_client.h"
#include "imap_service/client/quoting.h"

namespace quibel::imap {
namespace {

// Reads the number after a named response code: for code "UIDVALIDITY 42 extra" and name
// "UIDVALIDITY" it parses "42", stopping at the next space. The name must be followed by a space
// and at least one more character, so "UIDVALIDITY" alone or "UIDVALIDITYX 42" gives nullopt.
std::optional<std::uint32_t> code_number(const std::string& code, std::string_view name) {
    if (code.size() <= name.size() + 1 || code.compare(0, name.size(), name) != 0 ||
        code[name.size()] != ' ') {
        return std::nullopt;
    }
    std::string_view rest = std::string_view(code).substr(name.size() + 1);
    return parse_u32(rest.substr(0, rest.find(' ')));
}

// The awaited form of a send_X / read_X pair.
template <class Read>
auto read_sent(Result<Client::Sent> sent, Read&& read) -> decltype(read(*sent)) {
    // A failed send becomes the read's own error, and the reader is never called with it.
    if (!sent) return sent.take_error();
    return read(*sent);
}

// For commands whose untagged answers say nothing the caller needs.
Result<void> done(Result<std::vector<Response>> answer) {
    if (!answer) return answer.take_error();
    return {};
}

}  // namespace

// The reference is quoted, but the pattern goes out exactly as given, so wildcards such as "*" or
// "%" keep their meaning and the caller must pass valid IMAP syntax.
Result<std::vector<ListedName>> Client::list(std::string_view reference, std::string_view pattern) {
    auto quoted = quote_imap_string(reference, "folder reference");
    if (!quoted) return quoted.take_error();
    auto answer = run("LIST " + *quoted + " " + std::string(pattern), "LIST");
    if (!answer) return answer.take_error();
    std::vector<ListedName> names;
    for (const auto& response : *answer) {
        const auto& data = response.data;
        // Only untagged answers shaped as LIST, an attribute list, a delimiter and a text name are
        // kept; anything else in the answer is skipped rather than failing the call.
        if (data.size() < 4 || !data[0].is_atom("LIST") || data[1].kind != Value::Kind::list ||
            !data[3].is_text()) {
            continue;
        }
        ListedName name;
        name.path = data[3].text;
        // The delimiter stays unset when the server sends a non-text item there.
        if (data[2].is_text()) name.delimiter = data[2].text;
        for (const auto& attribute : data[1].items) name.attributes.push_back(attribute.text);
        names.push_back(std::move(name));
    }
    return names;
}

Result<StatusCounts> Client::status(std::string_view path) {
    return read_sent(send_status(path), [&](const Sent& sent) { return read_status(sent); });
}

// The folder path is stored on Sent so that read_status accepts only the STATUS answer for this
// folder.
Result<Client::Sent> Client::send_status(std::string_view path) {
    auto quoted = quote_imap_string(path, "folder name");
    if (!quoted) return quoted.take_error();
    auto sent = send_command("STATUS " + *quoted + " (MESSAGES UNSEEN)", "STATUS");
    if (sent) sent->path = std::string(path);
    return sent;
}

// Takes the first STATUS answer whose folder text equals the sent path byte for byte.
Result<StatusCounts> Client::read_status(const Sent& sent) {
    auto answer = answer_of(sent);
    if (!answer) return answer.take_error();
    for (const auto& response : *answer) {
        const auto& data = response.data;
        if (data.size() < 3 || !data[0].is_atom("STATUS") || !data[1].is_text() ||
            data[1].text != sent.path || data[2].kind != Value::Kind::list) {
            continue;
        }
        StatusCounts counts;
        const auto& items = data[2].items;
        // Items are read as name and value pairs: "(MESSAGES 12 UNSEEN 3)" gives messages 12 and
        // unseen 3. An unmatched trailing item is ignored, and a missing or unparsable count is
        // left as parse_u32 returned it.
        for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
            if (items[i].is_atom("MESSAGES")) counts.messages = parse_u32(items[i + 1].text);
            else if (items[i].is_atom("UNSEEN")) counts.unseen = parse_u32(items[i + 1].text);
        }
        return counts;
    }
    // Reached when no untagged answer matched the folder, so the caller gets an error rather than
    // zero counts.
    return ErrorText("STATUS brought no counts for the folder");
}

Result<SelectedFolder> Client::select(std::string_view path) {
    return read_sent(send_select(path), [&](const Sent& sent) { return read_select(sent); });
}

Result<Client::Sent> Client::send_select(std::string_view path) {
    auto quoted = quote_imap_string(path, "folder name");
    if (!quoted) return quoted.take_error();
    return send_command("SELECT " + *quoted, "SELECT");
}

// UIDVALIDITY arrives as the response code of an untagged OK; the folder size comes from an "N
// EXISTS" line, and a later EXISTS overwrites an earlier one.
Result<SelectedFolder> Client::read_select(const Sent& sent) {
    auto answer = answer_of(sent);
    if (!answer) return answer.take_error();
    SelectedFolder folder;
    for (const auto& response : *answer) {
        if (response.status == "OK") {
            if (auto validity = code_number(response.code, "UIDVALIDITY")) folder.uid_validity = validity;
        } else if (response.data.size() >= 2 && response.data[1].is_atom("EXISTS")) {
            // An EXISTS count that does not parse is taken as 0.
            folder.exists = parse_u32(response.data[0].text).value_or(0);
        }
    }
    return folder;
}

// The criteria are sent unquoted. A server may split results over several SEARCH lines, so every
// line's numbers are appended; the first is moved in to avoid a copy.
Result<std::vector<std::uint32_t>> Client::uid_search(std::string_view criteria) {
    auto answer = run("UID SEARCH " + std::string(criteria), "UID SEARCH");
    if (!answer) return answer.take_error();
    std::vector<std::uint32_t> uids;
    for (auto& response : *answer) {
        if (response.data.empty() || !response.data[0].is_atom("SEARCH")) continue;
        if (uids.empty()) uids = std::move(response.numbers);
        else uids.insert(uids.end(), response.numbers.begin(), response.numbers.end());
    }
    return uids;
}

Result<std::vector<FetchRecord>> Client::uid_fetch(std::string_view uid_set, std::string_view items) {
    return read_sent(send_uid_fetch(uid_set, items), [&](const Sent& sent) { return read_uid_fetch(sent); });
}

Result<Client::Sent> Client::send_uid_fetch(std::string_view uid_set, std::string_view items) {
    return send_command("UID FETCH " + std::string(uid_set) + " " + std::string(items), "UID FETCH");
}

Result<std::vector<FetchRecord>> Client::read_uid_fetch(const Sent& sent) {
    auto answer = answer_of(sent);
    if (!answer) return answer.take_error();
    std::vector<FetchRecord> records;
    // Untagged answers that fetch_record does not turn into a record, such as flag updates for
    // other messages, are dropped.
    for (const auto& response : *answer)
        if (auto record = fetch_record(response)) records.push_back(std::move(*record));
    return records;
}

Result<void> Client::uid_store(std::string_view uid_set, std::string_view change) {
    return read_sent(send_uid_store(uid_set, change), [&](const Sent& sent) { return read_done(sent); });
}

Result<Client::Sent> Client::send_uid_store(std::string_view uid_set, std::string_view change) {
    return send_command("UID STORE " + std::string(uid_set) + " " + std::string(change), "UID STORE");
}

Result<void> Client::uid_copy(std::string_view uid_set, std::string_view path) {
    auto quoted = quote_imap_string(path, "folder name");
    if (!quoted) return quoted.take_error();
    // COPY has no send/read pair; it runs as one exchange, and its untagged answers are discarded.
    return done(run("UID COPY " + std::string(uid_set) + " " + *quoted, "UID COPY"));
}

Result<void> Client::uid_move(std::string_view uid_set, std::string_view path) {
    return read_sent(send_uid_move(uid_set, path), [&](const Sent& sent) { return read_done(sent); });
}

Result<Client::Sent> Client::send_uid_move(std::string_view uid_set, std::string_view path) {
    auto quoted = quote_imap_string(path, "folder name");
    if (!quoted) return quoted.take_error();
    return send_command("UID MOVE " + std::string(uid_set) + " " + *quoted, "UID MOVE");
}

Result<void> Client::uid_expunge(std::string_view uid_set) {
    return done(run("UID EXPUNGE " + std::string(uid_set), "UID EXPUNGE"));
}

Result<void> Client::expunge() {
    return done(run("EXPUNGE", "EXPUNGE"));
}

// The typed overloads only render their arguments to text and forward to the string forms.
Result<Client::Sent> Client::send_uid_fetch(const UidSet& uids, const FetchItems& items) {
    return send_uid_fetch(uids.text(), items.text());
}

Result<std::vector<FetchRecord>> Client::uid_fetch(const UidSet& uids, const FetchItems& items) {
    return uid_fetch(uids.text(), items.text());
}

Result<Client::Sent> Client::send_uid_store(const UidSet& uids, const FlagChange& change) {
    return send_uid_store(uids.text(), change.text());
}

Result<void> Client::uid_store(const UidSet& uids, const FlagChange& change) {
    return uid_store(uids.text(), change.text());
}

Result<Client::Sent> Client::send_uid_move(const UidSet& uids, std::string_view path) {
    return send_uid_move(uids.text(), path);
}

Result<void> Client::uid_copy(const UidSet& uids, std::string_view path) { return uid_copy(uids.text(), path); }

Result<void> Client::uid_expunge(const UidSet& uids) { return uid_expunge(uids.text()); }

Result<std::vector<std::uint32_t>> Client::uid_search(const SearchKey& criteria) {
    return uid_search(criteria.text());
}

// Sends the message as a synchronizing literal: the command ends with the byte count, for example
// "{1200}" for a 1200-byte message, and the bytes go out only after the server sends its
// continuation.
Result<void> Client::append(std::string_view path, std::string_view flags, std::string_view message) {
    auto quoted = quote_imap_string(path, "folder name");
    if (!quoted) return quoted.take_error();
    std::string command = "APPEND " + *quoted;
    if (!flags.empty()) command += " " + std::string(flags);
    command += " {" + std::to_string(message.size()) + "}";
    // On a lost connection the stored error is returned before any tag is used or any bytes are
    // sent.
    if (connection_lost()) return *lost_;
    const std::string tag = next_tag();
    // The command line is recorded before sending, with the size but without the message bytes.
    sent_.push_back(command);
    if (auto sent = send_tagged(tag, command); !sent) return sent.take_error();
    std::vector<Response> untagged;
    auto ready = read_until_tagged(tag, "APPEND", untagged);
    if (!ready) return ready.take_error();
    // A tagged answer before the continuation means the server refused the upload, and nothing was
    // sent.
    if (ready->kind != Response::Kind::continuation) {
        return ErrorText("APPEND was answered before the message could be sent");
    }
    std::string payload(message);
    // The CRLF after the literal ends the APPEND command line.
    payload += "\r\n";
    // The upload and the answer after it get an exchange's time of their own.
    connection_->begin_exchange();
    if (auto sent = send_bytes(payload); !sent) return sent.take_error();
    auto done = read_until_tagged(tag, "APPEND", untagged);
    if (!done) return done.take_error();
    if (done->kind == Response::Kind::continuation) {
        // A second continuation leaves client and server out of step, so the connection is marked
        // lost instead of just failing this call.
        return lose(ErrorText("The mail server asked for more of APPEND than the client sends"));
    }
    return {};
}

}  // namespace quibel::imap
