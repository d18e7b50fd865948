// test_smtp: checks the typed outgoing server, user name and password before
// the account is saved (see support/connection_test.h).
#include <utility>

#include "commands/commands.h"
#include "commands/support/connection_test.h"
#include "smtp_service/test_connection.h"

namespace quibel::commands {

Task<void> start_test_smtp(shell::Call call) {
    return run_command(std::move(call), "payload", connection_test<smtp::smtp_test_connection>);
}

}  // namespace quibel::commands
