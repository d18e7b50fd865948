// test_imap: checks the typed incoming server, user name and password before
// the account is saved (see support/connection_test.h).
#include <string_view>
#include <utility>

#include "commands/commands.h"
#include "commands/support/connection_test.h"

namespace quibel::commands {

namespace {

TestResult imap_test(const MailServer& server, std::string_view username, std::string_view password) {
    return imap::imap_test_connection(server, username, password);
}

Task<Result<Value>> test_imap(AppState&, TestConnectionPayload payload) {
    return run_connection_test(imap_test, std::move(payload));
}

}  // namespace

Task<void> start_test_imap(shell::Call call) {
    return run_command(std::move(call), "payload", test_imap);
}

}  // namespace quibel::commands
