/*
 * Runs the SMTP connection test and times it. run_test checks the typed host and user name, builds
 * session settings, opens a client (connect, greeting, EHLO, sign-in), sends NOOP and QUIT, and
 * returns the sentence to show. smtp_test_connection measures the whole run and fills the
 * TestResult.
 */
#include "smtp_service/test_connection.h"

#include <chrono>

#include "platform/text/utf8.h"
#include "smtp_service/failure_sentence.h"
#include "smtp_service/transport_settings.h"

namespace quibel::smtp {
namespace {

// `ok` is set only on the success path, and every early return leaves it untouched.
std::string run_test(const MailServer& server, std::string_view username, std::string_view password,
                     const transport::Limits& limits, bool& ok) {
    if (text::trim(server.host).empty()) return "The outgoing mail server address is missing.";
    if (text::trim(username).empty()) return "The outgoing mail username is missing.";
    auto settings = build_smtp_transport(server, username, password);
    if (!settings) return settings.error().text;
    settings->limits = limits;
    auto client = Client::open(*settings);
    // A failed open keeps the client's own sentence (sign-in needs encryption) and otherwise goes
    // through the keyword mapping.
    if (!client) return failure_sentence(client.error()).text;
    (void)(*client)->noop();  // its reply does not decide the outcome
    // A failed QUIT goes straight to the keyword mapping and fails the test even though sign-in
    // worked.
    if (auto quit = (*client)->quit(); !quit) return friendly_smtp_error(quit.error().text).text;
    ok = true;
    return "Outgoing mail is connected.";
}

}  // namespace

TestResult smtp_test_connection(const MailServer& server, std::string_view username, std::string_view password) {
    return smtp_test_connection(server, username, password, transport::Limits{});
}

TestResult smtp_test_connection(const MailServer& server, std::string_view username, std::string_view password,
                                const transport::Limits& limits) {
    // A steady clock, so a change of the wall clock during the test cannot skew the elapsed time.
    auto started = std::chrono::steady_clock::now();
    TestResult result;
    result.message = run_test(server, username, password, limits, result.ok);
    auto elapsed = std::chrono::steady_clock::now() - started;
    result.elapsed_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    return result;
}

}  // namespace quibel::smtp
