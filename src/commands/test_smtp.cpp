// test_smtp: checks the typed outgoing server, user name and password before
// the account is saved (see support/connection_test.h).
#include <string_view>
#include <utility>

#include "commands/commands.h"
#include "commands/support/connection_test.h"
#include "smtp_service/test_connection.h"

namespace quibel::commands {

namespace {

TestResult smtp_test(const MailServer& server, std::string_view username, std::string_view password) {
    return smtp::smtp_test_connection(server, username, password);
}

Task<Result<Value>> test_smtp(AppState&, TestConnectionPayload payload) {
    return run_connection_test(smtp_test, std::move(payload));
}

}  // namespace

Task<void> start_test_smtp(shell::Call call) {
    return run_command(std::move(call), "payload", test_smtp);
}

}  // namespace quibel::commands
