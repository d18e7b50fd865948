// test_imap and test_smtp: check the typed server, user name and password
// before the account is saved. A failed check is an answer (ok false), not a
// failed call. The typed password is wiped once the job has used it.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "commands/frame.h"
#include "commands/outgoing_commands.h"
#include "imap_service/test_connection.h"
#include "platform/vault/secret_string.h"
#include "smtp_service/test_connection.h"

namespace quibel::commands {

struct TestConnectionPayload {
    MailServer server;
    std::string username;
    std::string password;
};

}  // namespace quibel::commands

template <>
struct quibel::json::RecordFields<quibel::commands::TestConnectionPayload> {
    using P = quibel::commands::TestConnectionPayload;
    static constexpr std::string_view name = "TestConnectionPayload";
    static constexpr auto fields = std::tuple{
        field("server", &P::server),
        field("username", &P::username),
        field("password", &P::password),
    };
};

namespace quibel::commands {

namespace {

using TestJob = TestResult (*)(const MailServer&, std::string_view, std::string_view);

TestResult imap_test(const MailServer& server, std::string_view username, std::string_view password) {
    return imap::imap_test_connection(server, username, password);
}

TestResult smtp_test(const MailServer& server, std::string_view username, std::string_view password) {
    return smtp::smtp_test_connection(server, username, password);
}

Value test_result_json(const TestResult& result) {
    Value out = Value::object();
    out["ok"] = result.ok;
    out["message"] = result.message;
    out["elapsedMs"] = result.elapsed_ms;
    return out;
}

Task<Result<Value>> run_test(TestJob test, TestConnectionPayload payload) {
    // Shared, not copied: the awaiter may copy the job, and every copy of a
    // password is one more to wipe.
    auto password = std::make_shared<const SecretString>(payload.password);
    wipe(payload.password);
    auto pending = run_blocking([test, server = std::move(payload.server),
                                 username = std::move(payload.username),
                                 password = std::move(password)]() -> Result<TestResult> {
        return test(server, username, password->view());
    });
    auto result = co_await pending;
    if (!result) co_return result.take_error();
    co_return test_result_json(*result);
}

Task<Result<Value>> test_imap(AppState&, TestConnectionPayload payload) {
    return run_test(imap_test, std::move(payload));
}

Task<Result<Value>> test_smtp(AppState&, TestConnectionPayload payload) {
    return run_test(smtp_test, std::move(payload));
}

}  // namespace

Task<void> start_test_imap(shell::Call call) {
    return run_command(std::move(call), "payload", test_imap);
}

Task<void> start_test_smtp(shell::Call call) {
    return run_command(std::move(call), "payload", test_smtp);
}

}  // namespace quibel::commands
