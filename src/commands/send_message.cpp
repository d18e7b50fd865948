// send_message: sends one message from the composer with the account's
// outgoing server and files a copy in its Sent folder. A copy that could not
// be filed is a warning, not a failure: the message has gone out.
#include <string>
#include <string_view>
#include <utility>

#include "commands/support/frame.h"
#include "commands/commands.h"
#include "message/outgoing.h"
#include "smtp_service/send_message.h"

namespace quibel::commands {

struct SendPayload {
    std::string account_id;
    message::ComposeDraft draft;
};

}  // namespace quibel::commands

template <>
struct quibel::json::RecordFields<quibel::message::OutgoingAttachment> {
    using A = quibel::message::OutgoingAttachment;
    static constexpr std::string_view name = "OutgoingAttachment";
    static constexpr auto fields = std::tuple{
        field("name", &A::name),
        field("mime", &A::mime),
        field("data", &A::data),
    };
};

template <>
struct quibel::json::RecordFields<quibel::message::ComposeDraft> {
    using D = quibel::message::ComposeDraft;
    static constexpr std::string_view name = "ComposeDraft";
    static constexpr auto fields = std::tuple{
        field("to", &D::to),
        defaulted("cc", &D::cc),
        defaulted("bcc", &D::bcc),
        defaulted("subject", &D::subject),
        defaulted("text", &D::text),
        defaulted("html", &D::html),
        defaulted("attachments", &D::attachments),
        field("inReplyTo", &D::in_reply_to),  // the one field that takes null
        defaulted("references", &D::references),
    };
};

template <>
struct quibel::json::RecordFields<quibel::commands::SendPayload> {
    using P = quibel::commands::SendPayload;
    static constexpr std::string_view name = "SendPayload";
    static constexpr auto fields = std::tuple{
        field("accountId", &P::account_id),
        field("draft", &P::draft),
    };
};

namespace quibel::commands {

namespace {

Task<Result<Value>> send_message(AppState& state, SendPayload payload) {
    auto account = find_account(state, payload.account_id);
    if (!account) co_return account.take_error();

    auto pending = run_blocking([account = std::move(*account), draft = std::move(payload.draft)] {
        return smtp::smtp_send_message(account, draft);
    });
    auto sent = co_await pending;
    if (!sent) co_return sent.take_error();

    Value answer = Value::object();
    answer["warning"] = *sent ? Value(**sent) : Value(nullptr);
    co_return answer;
}

}  // namespace

Task<void> start_send_message(shell::Call call) {
    return run_command(std::move(call), "payload", send_message);
}

}  // namespace quibel::commands
