/*
 * Times a sign-in and one folder listing against the server details the user typed, and reports a
 * TestResult whose message is a readable sentence whether it worked or not.
 */
#include "imap_service/test_connection.h"

#include <chrono>

#include "imap_service/folders.h"
#include "imap_service/session.h"

namespace quibel::imap {

TestResult imap_test_connection(const MailServer& server, std::string_view user_name,
                                std::string_view password, const ClientOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    TestResult result;
    {
        auto session = connect_imap(server, user_name, password, options);
        if (!session) {
            result.message = session.error().text;
        } else if (auto listed = imap_list_all(**session); !listed) {
            // A connect failure is already the user's sentence; a listing failure is turned into
            // one here.
            result.message = command_failure(listed.error()).text;
        } else {
            // LOGOUT is sent only on success; on failure the session is dropped when it leaves the
            // block.
            end_session(*session);
            result.ok = true;
            result.message = "Incoming mail is connected.";
        }
    }  // the connection is closed here, inside the measured time
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // Covers connecting, listing, signing out and closing, cut to whole milliseconds.
    result.elapsed_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    return result;
}

}  // namespace quibel::imap
