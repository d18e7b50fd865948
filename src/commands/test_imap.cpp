// test_imap: checks the typed incoming server, user name and password before
// the account is saved (see support/connection_test.h).
#include <string_view>
#include <utility>

#include "commands/commands.h"
#include "commands/support/connection_test.h"

namespace quibel::commands {

namespace {

// With the default time limits.
TestResult imap_test(const MailServer& server, std::string_view username, std::string_view password) {
    return imap::imap_test_connection(server, username, password);
}

}  // namespace

Task<void> start_test_imap(shell::Call call) {
    return run_command(std::move(call), "payload", connection_test<imap_test>);
}

}  // namespace quibel::commands
