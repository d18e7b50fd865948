#include "commands/support/connection_test.h"

#include <memory>
#include <utility>

#include "platform/vault/secret_string.h"

namespace quibel::commands {

namespace {

Value test_result_json(const TestResult& result) {
    Value out = Value::object();
    out["ok"] = result.ok;
    out["message"] = result.message;
    out["elapsedMs"] = result.elapsed_ms;
    return out;
}

}  // namespace

Task<Result<Value>> run_connection_test(TestJob test, TestConnectionPayload payload) {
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

}  // namespace quibel::commands
