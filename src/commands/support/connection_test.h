// What test_imap and test_smtp share: the payload of the account form's
// connection check and the run of one check job on the blocking pool. A failed
// check is an answer (ok false), not a failed call; the typed password is
// wiped once the job has used it.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "commands/support/frame.h"
#include "imap_service/test_connection.h"
#include "store/settings.h"

namespace quibel::commands {

struct TestConnectionPayload {
    MailServer server;
    std::string username;
    std::string password;
};

using TestJob = TestResult (*)(const MailServer&, std::string_view, std::string_view);

// {"ok":...,"message":...,"elapsedMs":...}, or the sentence of a job that died.
Task<Result<Value>> run_connection_test(TestJob test, TestConnectionPayload payload);

// The whole body of a check command, for run_command.
template <TestJob test>
Task<Result<Value>> connection_test(AppState&, TestConnectionPayload payload) {
    return run_connection_test(test, std::move(payload));
}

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
