// Prints how much a refresh costs over the bare wire exchange it needs, and
// how many connections one refresh opens. Needs tests/support/with-dovecot.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "imap_service/client/quoting.h"
#include "imap_service/page.h"
#include "imap_service/refresh.h"
#include "platform/transport/transport.h"

namespace {

using namespace quibel;
using Clock = std::chrono::steady_clock;

// Returns an empty string when the variable is unset, so `main` can test `.empty()`; `std::stoi`
// on that empty result throws `std::invalid_argument`.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Counts every sign-in the server has logged since the log began, so callers take the difference
// of two calls. An unreadable log yields 0.
int logins_so_far() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the server logs asynchronously
    std::ifstream log(env("QUIBEL_TEST_DOVECOT_LOG"));
    int count = 0;
    for (std::string line; std::getline(log, line);)
        if (line.find("imap-login: Info: Login:") != std::string::npos) ++count;
    return count;
}

// Reads answers up to the tagged line, skipping literal bytes; parses nothing.
bool read_answer(transport::Connection& connection, const std::string& tag) {
    // Untagged lines are skipped. A line ending in `{n}` announces an IMAP literal; its n bytes
    // are consumed raw, so literal text can never be mistaken for the tagged line.
    for (;;) {
        auto line = connection.read_line();
        if (!line) return false;
        if (!line->empty() && line->back() == '}') {
            const std::size_t open = line->rfind('{');
            if (open != std::string::npos) {
                // For example, a line ending `BODY[] {1234}` reads 1234 bytes, then loops for the
                // continuation line.
                if (!connection.read_exact(std::stoull(line->substr(open + 1)))) return false;
                continue;  // the rest of the response follows on the next line
            }
        }
        // The trailing space keeps tag `B1` from matching a line that starts with `B10`. Only the
        // tag is checked, not OK, NO or BAD.
        if (line->rfind(tag + " ", 0) == 0) return true;
    }
}

// Performs one bare session on a fresh TLS connection: commands are tagged B1, B2, … and each is
// sent only after the previous tagged answer. It returns false at the first failed step.
bool baseline(const std::vector<std::string>& commands) {
    auto connection = transport::Connection::open("localhost",
                                                  static_cast<std::uint16_t>(std::stoi(env("QUIBEL_TEST_IMAP_PORT_TLS"))));
    // The `read_line` consumes the server greeting before the first command is written.
    if (!connection || !(*connection)->start_tls("localhost") || !(*connection)->read_line()) return false;
    int number = 0;
    for (const auto& command : commands) {
        const std::string tag = "B" + std::to_string(++number);
        if (!(*connection)->write_all(tag + " " + command + "\r\n") || !read_answer(**connection, tag)) return false;
    }
    return true;
}

// Takes a copy so sorting leaves the caller's samples alone. With an even count it picks the upper
// middle; for 15 values it returns index 7.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    // Shell command that runs the seeding program with the maildir and 10,000 INBOX messages.
    // Either a missing maildir variable or a nonzero exit ends with code 2.
    const std::string seed = "'" + env("QUIBEL_TEST_SEED_MAILDIR") + "' '" + env("QUIBEL_TEST_MAILDIR") + "' INBOX 10000";
    if (env("QUIBEL_TEST_MAILDIR").empty() || std::system(seed.c_str()) != 0) {
        std::fprintf(stderr, "run under tests/support/with-dovecot\n");
        return 2;
    }
    Account account;
    account.id = "bench";
    account.imap = MailServer{"localhost", static_cast<std::uint16_t>(std::stoi(env("QUIBEL_TEST_IMAP_PORT_TLS"))),
                              Security::Tls};
    account.imap_username = env("QUIBEL_TEST_IMAP_USER");
    const std::string password = env("QUIBEL_TEST_IMAP_PASSWORD");

    // One refresh first: its outcome gives the exact commands of the baseline.
    auto first = imap::sync_folders_and_messages(account, password, "INBOX", 100, {});
    if (!first) {
        std::fprintf(stderr, "refresh failed: %s\n", first.error().text.c_str());
        return 1;
    }
    std::vector<std::uint32_t> page, bodies;
    std::vector<std::pair<std::int64_t, std::uint32_t>> by_date;
    for (const auto& message : first->messages) {
        page.push_back(message.summary.uid);
        if (message.raw) by_date.emplace_back(message.summary.date, message.summary.uid);
    }
    // `page` is every returned UID in ascending order. `bodies` lists only messages that came with
    // raw content, newest date first; `stable_sort` keeps fetch order among equal dates.
    std::sort(page.begin(), page.end());
    std::stable_sort(by_date.begin(), by_date.end(), [](auto a, auto b) { return a.first > b.first; });
    for (auto [date, uid] : by_date) bodies.push_back(uid);

    // The `*` dereferences assume quoting succeeds for the test credentials.
    std::vector<std::string> commands = {"LOGIN " + *imap::quote_imap_string(account.imap_username, "user") + " " +
                                             *imap::quote_imap_string(password, "password"),
                                         "LIST \"\" *"};
    // Only non-custom folders count toward `imap::most_counted_folders`. Custom folders never get
    // a STATUS, and special folders past the limit are skipped.
    std::size_t counted = 0;
    for (const auto& folder : first->folders)
        if (folder.kind != FolderKind::custom && counted++ < imap::most_counted_folders)
            commands.push_back("STATUS " + *imap::quote_imap_string(folder.path, "folder") + " (MESSAGES UNSEEN)");
    commands.push_back("SELECT \"INBOX\"");
    // The job's own search: the newest 100 of 10,000 by sequence number.
    commands.push_back("UID SEARCH 9901:*");
    commands.push_back("UID FETCH " + imap::UidSet::listed(page).text() + " (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])");
    commands.push_back("UID FETCH " + imap::UidSet::listed(bodies).text() + " (UID BODY.PEEK[])");
    commands.push_back("LOGOUT");

    const int rounds = 15;
    std::vector<double> refresh_ms, baseline_ms;
    // Taken after the first refresh, so only the measured rounds' sign-ins are counted.
    const int logins_before = logins_so_far();
    for (int round = 0; round < rounds; ++round) {
        auto started = Clock::now();
        auto outcome = imap::sync_folders_and_messages(account, password, "INBOX", 100, {});
        refresh_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        // A failed refresh, or one returning other than 100 messages, aborts with 1 and prints
        // nothing.
        if (!outcome || outcome->messages.size() != 100) return 1;
        started = Clock::now();
        if (!baseline(commands)) return 1;
        baseline_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    const int logins = logins_so_far() - logins_before;
    const double refresh = median(refresh_ms), wire = median(baseline_ms);
    std::printf("refresh of 100 messages with %zu bodies out of 10000, over TLS (median of %d)\n", bodies.size(),
                rounds);
    std::printf("  imap_refresh: %.1f ms   wire baseline: %.1f ms   ratio: %.2f (goal <= 1.3)\n", refresh, wire,
                refresh / wire);
    // Each round's baseline signs in exactly once, so subtracting `rounds` leaves the refreshes'
    // share. For example, 45 logins over 15 rounds gives (45 − 15) / 15 = 2.0.
    std::printf("  connections per refresh: %.1f\n", static_cast<double>(logins - rounds) / rounds);
    return 0;
}
