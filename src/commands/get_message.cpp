// get_message: one whole message for the reader, from the cache when its body
// is there. The answer is parsed from the raw bytes, never from cached columns.
#include "commands/commands.h"
#include "commands/support/message_detail.h"
#include "commands/support/message_ref.h"

namespace quibel::commands {

// Starts from the summary's own JSON and adds the parsed fields; html, text and inReplyTo are
// always set, as null when the message lacks them, so the page never meets a missing key.
Value message_detail_json(const MessageSummary& summary, const message::ParsedMessage& parsed) {
    Value detail = summary;
    detail["cc"] = parsed.cc;
    detail["bcc"] = parsed.bcc;
    detail["replyTo"] = parsed.reply_to;
    detail["html"] = parsed.html ? Value(*parsed.html) : Value(nullptr);
    detail["text"] = parsed.text ? Value(*parsed.text) : Value(nullptr);
    // An empty array first, so a message with no attachments answers [] rather than leaving the
    // key unset.
    detail["attachments"] = Value::array();
    for (const auto& attachment : parsed.attachments) detail["attachments"].push_back(attachment);
    detail["inReplyTo"] = parsed.in_reply_to ? Value(*parsed.in_reply_to) : Value(nullptr);
    detail["references"] = parsed.references;
    return detail;
}

namespace {

Task<Result<Value>> get_message(AppState& state, MessageRef payload) {
    auto loaded = co_await load_full_message(state, payload.account_id, payload.folder, payload.uid);
    if (!loaded) co_return loaded.take_error();
    const auto parsed = message::parse_raw_message(loaded->raw);
    // The summary is rebuilt from the parsed headers; only the internal date and size are taken
    // from the loaded summary.
    MessageSummary summary = message::build_message_summary(
        parsed, payload.uid, payload.folder, loaded->summary.internal_date, loaded->summary.size);
    // Read and starred state are copied from the loaded summary, since build_message_summary is
    // not given them.
    summary.is_read = loaded->summary.is_read;
    summary.is_starred = loaded->summary.is_starred;
    // The whole raw message was just loaded, so the body is there.
    summary.has_body = true;
    co_return message_detail_json(summary, parsed);
}

}  // namespace

Task<void> start_get_message(shell::Call call) {
    return run_command(std::move(call), "payload", get_message);
}

}  // namespace quibel::commands
